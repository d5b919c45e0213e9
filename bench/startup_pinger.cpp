// What a window manager sees of a window while it is mapped: it sends the
// window `_NET_WM_PING` every 50 ms and times the answers, as a desktop does
// before it offers to kill a window that does not answer.
//
// Usage: startup_pinger TITLE [--wait-seconds S]
// Waits up to S seconds (default 120) for a viewable top-level window of that
// title on $DISPLAY, pings it until it is no longer viewable, and prints
// "ping-found <0|1>", "pings <sent>", "ping-answered <answered>" and
// "ping-longest <ms>": the longest time a ping waited for its answer, a ping
// still unanswered when the window went counted up to that moment.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPingInterval = std::chrono::milliseconds(50);
constexpr auto kLookInterval = std::chrono::milliseconds(5);

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Display
{
public:
    Display()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_netName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        // The answer goes to the root window for whoever listens there.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    ~Display() { xcb_disconnect(m_connection); }

    bool usable() const { return !xcb_connection_has_error(m_connection); }

    // A viewable window of that title: a top-level one, or the client
    // window inside a window manager's frame.
    xcb_window_t findViewable(const std::string& title)
    {
        for (const xcb_window_t top : children(m_root)) {
            if (isViewable(top) && titleOf(top) == title)
                return top;
            for (const xcb_window_t inner : children(top)) {
                if (isViewable(inner) && titleOf(inner) == title)
                    return inner;
            }
        }
        return XCB_WINDOW_NONE;
    }

    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    void ping(xcb_window_t window, uint32_t serial)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial;
        event.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    // Tells when the window is unmapped or destroyed.
    void watch(xcb_window_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    struct News
    {
        // The serials of the answers that came.
        std::vector<uint32_t> answers;
        bool gone = false;
    };

    // What happened to the watched window since the last call.
    News takeNews(xcb_window_t window)
    {
        News news;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == m_protocols && message->data.data32[0] == m_ping
                    && message->data.data32[2] == window)
                    news.answers.push_back(message->data.data32[1]);
                break;
            }
            case XCB_UNMAP_NOTIFY:
                news.gone = news.gone || reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window;
                break;
            case XCB_DESTROY_NOTIFY:
                news.gone = news.gone || reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window;
                break;
            default:
                break;
            }
            std::free(event);
        }
        return news;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    std::vector<xcb_window_t> children(xcb_window_t window)
    {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t* reply
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply)
            return result;
        const xcb_window_t* first = xcb_query_tree_children(reply);
        result.assign(first, first + xcb_query_tree_children_length(reply));
        std::free(reply);
        return result;
    }

    std::string titleOf(xcb_window_t window)
    {
        const std::string title = property(window, m_netName, m_utf8);
        return title.empty() ? property(window, xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)) : title;
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        std::string value;
        if (reply)
            value.assign(
                static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    xcb_atom_t m_netName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_pinger TITLE [--wait-seconds S]\n");
        return 2;
    }
    const std::string title = argv[1];
    int waitSeconds = 120;
    if (argc >= 4 && std::strcmp(argv[2], "--wait-seconds") == 0)
        waitSeconds = std::atoi(argv[3]);
    Display display;
    if (!display.usable()) {
        std::fprintf(stderr, "startup_pinger: no X display\n");
        return 1;
    }
    // Ready to look: whoever starts the window may go ahead.
    std::printf("ping-ready\n");
    std::fflush(stdout);

    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(waitSeconds);
    xcb_window_t window = XCB_WINDOW_NONE;
    while (window == XCB_WINDOW_NONE && Clock::now() < giveUp) {
        window = display.findViewable(title);
        if (window == XCB_WINDOW_NONE)
            std::this_thread::sleep_for(kLookInterval);
    }

    uint32_t sent = 0;
    int answered = 0;
    double longestMs = 0;
    std::map<uint32_t, Clock::time_point> waiting;
    Clock::time_point nextPing = Clock::now();
    bool gone = window == XCB_WINDOW_NONE;
    if (!gone) {
        display.watch(window);
        // It may have gone between being found and being watched.
        gone = !display.isViewable(window);
    }
    while (!gone) {
        const Clock::time_point now = Clock::now();
        const Display::News news = display.takeNews(window);
        gone = news.gone;
        for (const uint32_t serial : news.answers) {
            const auto found = waiting.find(serial);
            if (found == waiting.end())
                continue;
            longestMs = std::max(longestMs, millisecondsBetween(found->second, now));
            waiting.erase(found);
            ++answered;
        }
        if (!gone && now >= nextPing) {
            waiting.emplace(++sent, now);
            display.ping(window, sent);
            nextPing = now + kPingInterval;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Clock::time_point end = Clock::now();
    for (const auto& [serial, since] : waiting)
        longestMs = std::max(longestMs, millisecondsBetween(since, end));

    std::printf("ping-found %d\npings %u\nping-answered %d\nping-longest %.1f\n", window != XCB_WINDOW_NONE ? 1 : 0,
        sent, answered, longestMs);
    return 0;
}
