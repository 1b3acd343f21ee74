// The entry of libtavro-view.so (see page_view_library.hpp).

#include "gui/setup/page_view_library.hpp"
#include "gui/view/page_view.hpp"

#include <memory>

namespace tavro::gui {

namespace {

// Owns a PageView and exposes it through the PageViewHandle interface; each call forwards to the
// view or to its events.
class LoadedPageView final : public PageViewHandle {
public:
    explicit LoadedPageView(std::unique_ptr<PageView> view) : view_(std::move(view)) {}
    GtkWidget* widget() const override { return view_->widget(); }
    GtkWidget* keyboard_widget() const override { return view_->keyboard_widget(); }
    void emit(std::string_view name, std::string_view payload_json, std::function<void()> taken_in) override
    {
        view_->events().emit(name, payload_json, std::move(taken_in));
    }

private:
    std::unique_ptr<PageView> view_;
};

} // namespace

} // namespace tavro::gui

// Exported with C linkage and default visibility so the symbol can be looked up by name; the
// caller receives the newly allocated handle.
extern "C" __attribute__((visibility("default"))) tavro::gui::PageViewHandle*
tavro_page_view_create(const tavro::gui::PageViewRequest* request)
{
    auto view = tavro::gui::PageView::create(*request->context, request->targets, request->sandbox);
    return new tavro::gui::LoadedPageView(std::move(view));
}
