#pragma once

// What the client program hands to the library: its receiver window, the
// class and caption of its identity window and its resource provider.
// One object per process, a foundation-library singleton (built on first
// use, destroyed when the object manager stops):
//
//   HWND receiver = ESL_Singleton<UI_Link>::instance()->receiver_window();
//
// The setters are the client program's (main thread, through the UDLL_Set*
// exports) and take no lock: it sets everything before it logs on and
// clears the receiver only after log-off. The receiver window and the
// resource provider are read by every thread of the library, so they are
// held atomically; the identity texts are read only by the update
// procedure on the main thread.

#include <atomic>

#include "ESL_String.h"
#include "qvplatform/win_types.h"

class UILib_To_UI;
template <class T> class ESL_Singleton;

class UI_Link final
{
public:
    HWND receiver_window() const { return receiver_window_.load(std::memory_order_acquire); }
    void set_receiver_window(HWND window)
    {
        receiver_window_.store(window, std::memory_order_release);
    }

    const ESL_String& identity_class() const { return identity_class_; }
    const ESL_String& identity_caption() const { return identity_caption_; }
    // Both texts are copied; null is empty.
    void set_identity(const char* class_name, const char* caption);

    // Not owned: the client program keeps it alive while it is set.
    UILib_To_UI* resource_provider() const
    {
        return resource_provider_.load(std::memory_order_acquire);
    }
    void set_resource_provider(UILib_To_UI* provider)
    {
        resource_provider_.store(provider, std::memory_order_release);
    }

    UI_Link(const UI_Link&) = delete;
    UI_Link& operator=(const UI_Link&) = delete;

private:
    friend class ESL_Singleton<UI_Link>;
    UI_Link() = default;
    ~UI_Link() = default;

    std::atomic<HWND> receiver_window_{nullptr};
    ESL_String identity_class_;
    ESL_String identity_caption_;
    std::atomic<UILib_To_UI*> resource_provider_{nullptr};
};
