// A drag source of another process for the drop tests: it speaks the XDND
// protocol (version 5) to one window of the X server in DISPLAY, as a file
// manager or another program's drag would, without pointer or keyboard
// input: enter with one offered type, one position at the given root
// point, the drop once the target accepted, and the data handed over when
// the target asks for the selection. It prints what the target answered:
//   status accept=<0|1> action=<atom name>
//   finished accepted=<0|1> action=<atom name>
// and ends with 0 after the target's XdndFinished, 1 on a refusal, 2 when
// the target did not answer in time.
//   xdnd_drag_source <window id> <root x> <root y> <mime type> <payload file>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <poll.h>

namespace
{
xcb_connection_t* Connection = nullptr;

xcb_atom_t Atom(const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(Connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string AtomName(xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return "None";
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(Connection, xcb_get_atom_name(Connection, atom), nullptr), &std::free);
    if (!reply)
        return "?";
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

void SendClientMessage(xcb_window_t target, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = type;
    for (int i = 0; i < 5; ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(Connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(Connection);
}

// The next event, or null once the deadline passed.
xcb_generic_event_t* NextEvent(std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        if (xcb_generic_event_t* event = xcb_poll_for_event(Connection))
            return event;
        if (xcb_connection_has_error(Connection))
            return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd wait{xcb_get_file_descriptor(Connection), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s <window id> <root x> <root y> <mime type> <payload file>\n", argv[0]);
        return 64;
    }
    const xcb_window_t target = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const char* mimeType = argv[4];
    std::ifstream file(argv[5], std::ios::binary);
    const std::string payload((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    int screenNumber = 0;
    Connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(Connection))
    {
        std::fprintf(stderr, "no X server\n");
        return 3;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(Connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    // The source's own window: it owns the selection and gets the answers.
    const xcb_window_t source = xcb_generate_id(Connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(Connection, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);

    const xcb_atom_t xdndEnter = Atom("XdndEnter");
    const xcb_atom_t xdndPosition = Atom("XdndPosition");
    const xcb_atom_t xdndStatus = Atom("XdndStatus");
    const xcb_atom_t xdndDrop = Atom("XdndDrop");
    const xcb_atom_t xdndFinished = Atom("XdndFinished");
    const xcb_atom_t xdndLeave = Atom("XdndLeave");
    const xcb_atom_t xdndSelection = Atom("XdndSelection");
    const xcb_atom_t xdndActionCopy = Atom("XdndActionCopy");
    const xcb_atom_t xdndAware = Atom("XdndAware");
    const xcb_atom_t type = Atom(mimeType);
    const uint32_t version = 5;
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, source, xdndAware, XCB_ATOM_ATOM, 32, 1,
                        &version);
    xcb_set_selection_owner(Connection, source, xdndSelection, XCB_CURRENT_TIME);

    // Enter: version 5 in the top byte, up to three types inline.
    SendClientMessage(target, xdndEnter, {source, 5u << 24, type, XCB_ATOM_NONE, XCB_ATOM_NONE});
    const uint32_t point = (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFFu);
    SendClientMessage(target, xdndPosition, {source, 0, point, XCB_CURRENT_TIME, xdndActionCopy});

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool dropped = false;
    while (xcb_generic_event_t* event = NextEvent(deadline))
    {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        const uint8_t kind = event->response_type & 0x7F;
        if (kind == XCB_SELECTION_REQUEST)
        {
            // The target asks for the data: the payload as the offered type.
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = XCB_ATOM_NONE;
            if (request->target == type)
            {
                const xcb_atom_t property =
                    request->property != XCB_ATOM_NONE ? request->property : request->target;
                xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, request->requestor, property, type,
                                    8, static_cast<uint32_t>(payload.size()), payload.data());
                notify.property = property;
            }
            xcb_send_event(Connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&notify));
            xcb_flush(Connection);
            continue;
        }
        if (kind != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == xdndStatus && !dropped)
        {
            const bool accept = (message->data.data32[1] & 1u) != 0;
            std::printf("status accept=%d action=%s\n", accept ? 1 : 0,
                        AtomName(message->data.data32[4]).c_str());
            std::fflush(stdout);
            if (!accept)
            {
                SendClientMessage(target, xdndLeave, {source, 0, 0, 0, 0});
                return 1;
            }
            SendClientMessage(target, xdndDrop, {source, 0, XCB_CURRENT_TIME, 0, 0});
            dropped = true;
        }
        else if (message->type == xdndFinished)
        {
            std::printf("finished accepted=%d action=%s\n", (message->data.data32[1] & 1u) != 0 ? 1 : 0,
                        AtomName(message->data.data32[2]).c_str());
            std::fflush(stdout);
            xcb_disconnect(Connection);
            return 0;
        }
    }
    std::printf("timeout %s\n", dropped ? "finished" : "status");
    std::fflush(stdout);
    xcb_disconnect(Connection);
    return 2;
}
