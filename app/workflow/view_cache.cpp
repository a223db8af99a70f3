/*
 * Each control's method hands put() its own slot and a lambda, and put() alone decides whether the
 * view is called.
 */
#include "app/workflow/view_cache.h"

namespace ovrel {

template <typename T, typename Call>
void ViewCache::put(std::optional<T>& last, const T& value, Send send, Call call) {
    // Not recursive and held through call(), so the view must not call back into this object on
    // the same thread.
    std::lock_guard lock(mutex_);
    // Gauge 40 sent twice with if_changed reaches the view once, with always twice.
    if (send == Send::if_changed && last && *last == value) return;
    last = value;
    call();
}

void ViewCache::status(const std::string& text, Send send) {
    put(status_, text, send, [&] { view_.SetStatusText(text); });
}

void ViewCache::gauge(int value, Send send) {
    put(gauge_, value, send, [&] { view_.setGauge(value); });
}

void ViewCache::enableConnect(bool on, Send send) {
    put(connect_, on, send, [&] { view_.enableConnect(on); });
}

void ViewCache::enableSave(bool on, Send send) {
    put(save_, on, send, [&] { view_.enableSave(on); });
}

void ViewCache::enableUpdate(bool on, Send send) {
    put(update_, on, send, [&] { view_.enableUpdate(on); });
}

void ViewCache::forget() {
    // One lock spans the resets, so no put() runs between them.
    std::lock_guard lock(mutex_);
    status_.reset();
    gauge_.reset();
    connect_.reset();
    save_.reset();
    update_.reset();
}

}  // namespace ovrel
