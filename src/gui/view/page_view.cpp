/*
 * Builds the page's web view and keeps it alive. create makes the context, the view and its
 * helpers, connects the policy and termination signals, puts the view in a stack beside a notice,
 * and loads the start page. When the web process dies the page is reloaded, unless it dies within
 * ten seconds of the last reload; then the notice replaces the view and its button reloads on
 * demand. The policy handler lets only navigations to our own origin go ahead and refuses every
 * new window.
 */
#include "gui/view/page_view.hpp"

#include "gui/testing/automation.hpp"
#include "gui/testing/start_trace.hpp"
#include "gui/view/host_script.hpp"
#include "gui/view/origin.hpp"
#include "gui/view/page_scheme.hpp"

#include <string>

namespace tavro::gui {

namespace {

using glib::GObjectPtr;

// A web process that dies again this soon after the page was loaded anew
// would only die again: the page's own content or the machine kills it.
constexpr gint64 DIES_AGAIN_AT_ONCE_US = 10 * G_USEC_PER_SEC;
constexpr const char* NOTICE_TEXT = "De pagina van Tavro is gestopt en na opnieuw laden meteen weer. Probeer "
                                    "het nog eens of start Tavro opnieuw.";
constexpr const char* RETRY_LABEL = "Opnieuw proberen";
constexpr const char* VIEW_CHILD = "view";
constexpr const char* NOTICE_CHILD = "notice";

// WebKit reads the list up to its null end.
constexpr const char* PREFERRED_LANGUAGES[] = {"nl-NL", nullptr};

// A context with our scheme, the page's language, the web processes'
// sandbox when it can start here (tray/application/sandbox_probe.hpp), and a cache
// sized for one local page. pages must outlive it.
GObjectPtr<WebKitWebContext> create_web_context(const PageFileProvider& pages, bool sandbox)
{
    auto context = GObjectPtr<WebKitWebContext>::adopt(new_web_context_for_run());
    if (sandbox)
        webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_preferred_languages(context.get(), PREFERRED_LANGUAGES);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context.get(), pages);
    return context;
}

GObjectPtr<WebKitSettings> view_settings()
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Without a GPU, compositing costs memory and the first show's time.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    return settings;
}

GObjectPtr<WebKitUserContentManager> content_manager()
{
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // match lives until the function returns, so the pointer in allow stays valid while
    // webkit_user_script_new reads it.
    std::string match(HOST_SCRIPT_MATCH);
    const char* allow[] = {match.c_str(), nullptr};
    // Injected at document start in the top frame only, so the host object exists before the
    // page's own scripts run, and only on URIs that match the allow list.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(host_object_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    return manager;
}

GObjectPtr<WebKitWebView> new_view(WebKitWebContext* web_context)
{
    auto settings = view_settings();
    auto manager = content_manager();
#if defined(TAVRO_AUTOMATION)
    // The automation property exists only in automation builds, and is set from whether automation
    // was asked for.
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings.get(),
                              "user-content-manager", manager.get(), "is-controlled-by-automation",
                              gboolean(automation_requested()), nullptr);
#else
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings.get(),
                              "user-content-manager", manager.get(), nullptr);
#endif
    // A new web view starts with a floating reference; sinking it gives the adopted pointer a
    // strong reference of its own, apart from any parent.
    return GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

// Null when the decision has no action or no request; the policy handler then refuses the
// navigation.
const char* requested_uri(WebKitPolicyDecision* decision)
{
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

} // namespace

std::unique_ptr<PageView> PageView::create(const AppContext& context, BridgeTargets targets, bool sandbox)
{
    // Plain new, because the constructor is private.
    std::unique_ptr<PageView> page(new PageView());
    page->web_context_ = create_web_context(context.pages, sandbox);
    page->view_ = new_view(page->web_context_.get());
    WebKitWebView* view = page->view_.get();
#if defined(TAVRO_AUTOMATION)
    if (automation_requested())
        page->automation_ = WebAutomation::enable(page->web_context_.get(), view);
#endif
    // The policy handler keeps no state, so it gets no data.
    page->policy_signal_ =
        glib::SignalConnection(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    page->bridge_ = ScriptBridge::attach(view, std::move(targets));
    page->events_ = PageEvents::attach(view);
    // page.get() stays valid after the unique_ptr is returned, since the object itself never
    // moves.
    page->terminated_signal_ = glib::SignalConnection(view, "web-process-terminated",
                                                      G_CALLBACK(on_web_process_terminated), page.get());
    page->build_stack();
    page->load_page();
    return page;
}

// Defined here, where WebAutomation is a complete type, since the header only declares it.
PageView::~PageView() = default;

void PageView::build_stack()
{
    // Sunk so that stack_ holds its own reference whether or not a window takes the stack.
    stack_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_stack_new())));
    gtk_stack_add_named(GTK_STACK(stack_.get()), GTK_WIDGET(view_.get()), VIEW_CHILD);
    notice_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_valign(notice_, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(notice_), 24);
    GtkWidget* label = gtk_label_new(NOTICE_TEXT);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    retry_ = gtk_button_new_with_label(RETRY_LABEL);
    gtk_widget_set_halign(retry_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(notice_), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(notice_), retry_, FALSE, FALSE, 0);
    // The notice's children are shown now, so switching to it later shows them at once.
    gtk_widget_show_all(notice_);
    gtk_stack_add_named(GTK_STACK(stack_.get()), notice_, NOTICE_CHILD);
    // A stack displays only children that are themselves visible.
    gtk_widget_show(GTK_WIDGET(view_.get()));
    gtk_stack_set_visible_child_name(GTK_STACK(stack_.get()), VIEW_CHILD);
    // this is passed raw; the connection is a member of this object.
    retry_signal_ = glib::SignalConnection(retry_, "clicked", G_CALLBACK(on_retry), this);
}

GtkWidget* PageView::keyboard_widget() const noexcept
{
    // Keys go to the retry button while the notice is shown, and to the view otherwise.
    if (gtk_stack_get_visible_child(GTK_STACK(stack_.get())) == notice_)
        return retry_;
    return GTK_WIDGET(view_.get());
}

void PageView::load_page()
{
    webkit_web_view_load_uri(view_.get(), std::string(PAGE_START_URI).c_str());
}

// Events the dead page may not have run, and those sent meanwhile, wait for
// the new page.
void PageView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    auto* page = static_cast<PageView*>(self);
    gint64 now = g_get_monotonic_time();
    // The first load in create leaves last_reload_ empty, so the first death always reloads.
    // Example: a reload at 0 s and a death at 4 s gives 4 < 10, so the notice shows; a death at 15
    // s instead reloads and sets last_reload_ to 15 s.
    if (page->last_reload_ && now - *page->last_reload_ < DIES_AGAIN_AT_ONCE_US) {
        page->show_notice();
        return;
    }
    page->last_reload_ = now;
    page->events_->page_gone();
    page->load_page();
}

// No page runs the events now, and the keys held for them belong to the
// notice's button.
void PageView::show_notice()
{
    trace_mark("page-given-up");
    events_->give_up();
    GtkWidget* had_keyboard = GTK_WIDGET(view_.get());
    // The button takes focus only if the view had it, so focus elsewhere in the window is left
    // alone.
    bool focused = gtk_widget_has_focus(had_keyboard) || gtk_widget_is_focus(had_keyboard);
    gtk_stack_set_visible_child_name(GTK_STACK(stack_.get()), NOTICE_CHILD);
    if (focused)
        gtk_widget_grab_focus(retry_);
}

void PageView::on_retry(GtkButton*, gpointer self)
{
    auto* page = static_cast<PageView*>(self);
    // Counts as a reload, so a death within ten seconds of retrying brings the notice back rather
    // than reloading again.
    page->last_reload_ = g_get_monotonic_time();
    gtk_stack_set_visible_child_name(GTK_STACK(page->stack_.get()), VIEW_CHILD);
    gtk_widget_grab_focus(GTK_WIDGET(page->view_.get()));
    page->load_page();
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer)
{
    // Decision types other than navigation and new window, such as responses, keep WebKit's
    // default handling.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const char* uri = requested_uri(decision);
        if (uri != nullptr && is_own_origin(uri))
            return FALSE; // WebKit's own course: load it
        // A missing URI is refused too; ignoring the decision and returning TRUE stops the
        // navigation here.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // New windows are refused whatever their URI.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace tavro::gui
