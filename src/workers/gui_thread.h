// The bridge from worker threads to the GUI thread. Core code never touches
// widgets: workers post a task, and the UI library installs the poster that
// queues it on the GUI thread's event loop. After uninstall (program ending)
// posts are dropped, so a late worker touches nothing.
#pragma once

#include <functional>

namespace vellora {

using GuiTask = std::function<void()>;

// Called once on the GUI thread. poster queues a task on the GUI thread;
// event_pump processes pending GUI events.
void install_gui_thread(std::function<void(GuiTask)> poster, std::function<void()> event_pump);
// Stops accepting tasks; called when the program ends.
void uninstall_gui_thread();
// Queues a task on the GUI thread. False (task dropped) when no GUI thread is installed.
bool post_to_gui_thread(GuiTask task);
// True on the thread that installed the GUI thread bridge.
bool on_gui_thread();
// Lets pending GUI events run; does nothing on any other thread.
void process_pending_gui_events();

} // namespace vellora
