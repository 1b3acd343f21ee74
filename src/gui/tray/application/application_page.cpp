// The application's side of the page: the view, the command calls it makes
// and the shell operations it may ask for.

#include "gui/tray/application/application.hpp"

#include "gui/setup/page_view_library.hpp"
#include "gui/setup/permissions.hpp"
#include "gui/testing/start_trace.hpp"
#include "platform/library.hpp"

#include <utility>

namespace tavro::gui {

namespace {

// Loads libtavro-view.so (beside the tray library) and creates the page view.
Result<std::unique_ptr<PageViewHandle>> load_page_view(const PageViewRequest& request)
{
    auto entry = platform::load_companion_symbol(PAGE_VIEW_LIBRARY, PAGE_VIEW_ENTRY);
    if (!entry)
        return fail(entry.error());
    auto create = reinterpret_cast<PageViewCreate>(*entry);
    return std::unique_ptr<PageViewHandle>(create(&request));
}

} // namespace

void Application::create_page(bool sandbox)
{
    MainWindow& main = window();
    BridgeTargets targets{[this](pagecommands::Call call) { dispatch(std::move(call)); },
                          [this](std::string_view operation) { window_operation(operation); },
                          &context_.permissions, main.label()};
    auto page = load_page_view(PageViewRequest{&context_, std::move(targets), sandbox});
    if (!page)
        abort_start("Tavro kon niet starten: " + page.error());
    page_ = std::move(*page);
    trace_mark("view-created");
    main.set_content(page_->widget(), [this] { return page_->keyboard_widget(); });
    for (auto& event : std::exchange(early_events_, {}))
        page_->emit(event.name, event.payload_json, std::move(event.taken_in));
}

void Application::dispatch(pagecommands::Call call)
{
    // Synchronous commands run these hooks at once, on this thread.
    pagecommands::ShellHooks hooks{[this] { window().hide(); }};
    if (!pagecommands::invoke_handler(state_, hooks, call))
        call.answer(fail(pagecommands::unknown_command_text(call.command())));
}

void Application::window_operation(std::string_view operation)
{
    MainWindow& main = window();
    if (operation == OP_WINDOW_SHOW)
        main.show();
    else if (operation == OP_WINDOW_HIDE)
        main.hide();
    else if (operation == OP_WINDOW_SET_FOCUS)
        main.focus();
}

} // namespace tavro::gui
