/*
 * Builds the application context from a page file record on a thread of its own, with a stack of
 * CONTEXT_THREAD_STACK bytes, and blocks the caller until that thread ends. A ContextJob carries
 * the record in and the finished context out. run_context_job fills the job, and start_thread
 * creates the thread. build_context_on_thread then joins it and turns an empty context into an
 * error line.
 */
#include "gui/tray/application/context_thread.hpp"

#include "gui/testing/start_faults.hpp"
#include "platform/os_error.hpp"

#include <pthread.h>

#include <cerrno>
#include <exception>
#include <optional>

namespace tavro::gui {

namespace {

struct ContextJob {
    const PageFileRecord* record;
    std::optional<AppContext> context;
};

void* run_context_job(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(build_app_context(*job->record));
    } catch (...) {
        // A fault here ends the thread without a context; the waiting entry
        // reports it. What went wrong is of no use to the user.
        job->context.reset();
    }
    return nullptr;
}

int start_thread(pthread_t& thread, ContextJob& job)
{
    // A test fault reports EAGAIN, the code pthread_create gives when resources run short.
    if (start_fault_active(StartFault::thread))
        return EAGAIN;
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0)
        return rc;
    int rc = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, run_context_job, &job);
    // The attributes are destroyed whatever pthread_create returned.
    pthread_attr_destroy(&attributes);
    return rc;
}

} // namespace

std::expected<AppContext, ContextThreadError> build_context_on_thread(const PageFileRecord& record)
{
    // The job lives in this frame, and the join below keeps it alive for the thread's whole run.
    ContextJob job{&record, std::nullopt};
    pthread_t thread;
    if (int rc = start_thread(thread, job); rc != 0)
        return std::unexpected(
            ContextThreadError{"unable to create thread with 8MiB stack: " + platform::os_error_text(rc)});
    // The join must come before job.context is read, or the read would race the thread that writes
    // it.
    pthread_join(thread, nullptr);
    if (!job.context)
        return std::unexpected(ContextThreadError{"Tavro kon niet starten: de toepassingscontext kon niet "
                                                  "worden opgebouwd"});
    return std::move(*job.context);
}

} // namespace tavro::gui
