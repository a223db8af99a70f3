#pragma once

#include "app/workflow/update_view.h"

#include <mutex>
#include <optional>
#include <string>

namespace ovrel {

// Sits between the machine and its view for the controls that the waiting
// states set on every pass (ten times a second): the status text, the gauge
// and the three buttons. It remembers the last value sent for each, so that a
// pass that changes nothing costs the window no redraw.
//
// Every call for these controls goes through here, whichever thread makes it,
// so the remembered values are what the window was last told by the machine.
// The window may also set the controls itself (at start-up, from its menu);
// forget() is called whenever a waiting state is entered, so the first pass
// always sends its values. Thread-safe; the view is called under the lock,
// which keeps the remembered order equal to the call order.
class ViewCache {
public:
    enum class Send { always, if_changed };

    explicit ViewCache(UpdateView& view) : view_(view) {}

    void status(const std::string& text, Send send = Send::always);
    void gauge(int value, Send send = Send::always);
    void enableConnect(bool on, Send send = Send::always);
    void enableSave(bool on, Send send = Send::always);
    void enableUpdate(bool on, Send send = Send::always);

    // The next if_changed call of every control sends its value.
    void forget();

private:
    template <typename T, typename Call>
    void put(std::optional<T>& last, const T& value, Send send, Call call);

    UpdateView& view_;
    std::mutex mutex_;
    std::optional<std::string> status_;
    std::optional<int> gauge_;
    std::optional<bool> connect_;
    std::optional<bool> save_;
    std::optional<bool> update_;
};

}  // namespace ovrel
