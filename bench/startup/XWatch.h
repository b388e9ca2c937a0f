#pragma once

// When a process's window is first on the screen, as the X server sees it.
//
// An XWatch connects to the display and watches the root window for new top-level windows
// (SubstructureNotify) from the moment it is made: make it before the process is started,
// then name the process with expect(). Every window created as a child of the root gets a
// Damage object at once, so nothing drawn into it is missed. The watched window is the
// first of them that belongs to the process (its _NET_WM_PID), is not override-redirect
// (menus, tool tips, drag icons) and is mapped. A window manager may reparent it into a
// frame of its own: the Damage object stays on the program's window, so the frame and
// its decorations never count, wherever the window ends up.
//
// The first image is the moment the program's own drawing has covered the whole visible
// part of the window at least once since it was mapped: a window may be drawn in pieces,
// so the damaged rectangles are added up until they cover it (a new size starts again).
// What the server paints by itself as the window is mapped or grows (a background colour,
// a blank clear) is no image of the window: a window completed within a few milliseconds
// of its map or new size, sooner than a client can answer the exposure with a drawing,
// and showing one colour only, starts the count again. Qt's windows have no background,
// so for them every damage is their own drawing; a single-coloured window drawn by its
// program (the empty yardstick window) is an image all the same. The moment is taken on
// this side, on the steady clock, when the damage event that completed the window is read.
//
// Header only: the benchmarks that need the moment include it and link xcb, xcb-damage
// and xcb-xfixes.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hj::bench {

class XWatch {
public:
    using Clock = std::chrono::steady_clock;
    // Sooner than this after a map or a new size, a window drawn whole in one colour was
    // painted by the server.
    static constexpr std::chrono::milliseconds kServerPaint{5};

    explicit XWatch(const std::string& display) {
        m_conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_conn)) {
            m_error = "cannot connect to X display " + display;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (damage == nullptr || !damage->present) {
            m_error = "the X server has no DAMAGE extension";
            return;
        }
        m_damageEvent = damage->first_event;
        // DAMAGE needs XFIXES and both say which version this client speaks.
        free(xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 5, 0), nullptr));
        free(xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr));
        m_pidAtom = atom("_NET_WM_PID");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* e = xcb_request_check(
            m_conn, xcb_change_window_attributes_checked(m_conn, m_root, XCB_CW_EVENT_MASK, &mask));
        if (e != nullptr) {
            free(e);
            m_error = "cannot watch the root window";
            return;
        }
        // The root's geometry: only the window's part on the screen can be drawn.
        if (auto* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, m_root), nullptr)) {
            m_screenW = g->width;
            m_screenH = g->height;
            free(g);
        }
    }

    ~XWatch() {
        if (m_conn != nullptr) {
            xcb_disconnect(m_conn);
        }
    }

    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    // Empty when the watch runs.
    const std::string& error() const { return m_error; }

    // The connection's descriptor, for a caller that polls other descriptors too: call
    // dispatch() when it is readable.
    int fd() const { return m_error.empty() ? xcb_get_file_descriptor(m_conn) : -1; }

    // The process whose window is watched.
    void expect(pid_t pid) {
        m_pid = pid;
        dispatch();
    }

    // Reads what the server has sent so far, without blocking; nothing before expect(), so
    // that no window of the process goes by unrecognised.
    void dispatch() {
        if (!m_error.empty() || m_pid <= 0) {
            return;
        }
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
            handle(ev);
            free(ev);
        }
        if (xcb_connection_has_error(m_conn)) {
            m_error = "the X connection broke";
        }
    }

    // The moment the watched window's first image was seen, once it has been.
    std::optional<Clock::time_point> firstImage() const { return m_firstImage; }

    // The moment the watched window was mapped, once it has been.
    std::optional<Clock::time_point> mapped() const { return m_mapped; }

    // Waits for the first image until `deadline`; false when it did not come (or the
    // connection failed).
    bool waitFirstImage(Clock::time_point deadline) {
        while (!m_firstImage && m_error.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{fd(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            dispatch();
        }
        return m_firstImage.has_value();
    }

private:
    struct Window {
        xcb_damage_damage_t damage = 0;
        bool overrideRedirect = false;
        bool ours = false;    // known to belong to the process
        bool checked = false; // its owner has been looked up
        // Visible part of the window in its own coordinates, and which of its pixels have
        // been drawn since it was mapped.
        int fullW = 0, fullH = 0;
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<uint8_t> drawn;
        Clock::time_point since;
        long long left = 0;
    };

    xcb_atom_t atom(const char* name) {
        xcb_atom_t a = XCB_ATOM_NONE;
        if (auto* r = xcb_intern_atom_reply(
                m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr)) {
            a = r->atom;
            free(r);
        }
        return a;
    }

    std::optional<uint32_t> windowPid(xcb_window_t w) {
        std::optional<uint32_t> pid;
        if (auto* r = xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            if (r->format == 32 && xcb_get_property_value_length(r) >= 4) {
                pid = *static_cast<const uint32_t*>(xcb_get_property_value(r));
            }
            free(r);
        }
        return pid;
    }

    void handle(xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(ev);
            if (c->parent == m_root && !m_window) {
                Window win;
                win.overrideRedirect = c->override_redirect != 0;
                win.damage = xcb_generate_id(m_conn);
                xcb_damage_create(m_conn, win.damage, c->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                // Its map and size wherever a window manager puts it.
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(m_conn, c->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(m_conn);
                m_windows[c->window] = std::move(win);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            onMapped(m->window);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (m_window && *m_window == c->window) {
                Window& win = m_windows[c->window];
                // A new size is drawn anew.
                if (c->width != win.fullW || c->height != win.fullH) {
                    startCoverage(c->window, win);
                }
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (!(m_window && *m_window == d->window)) {
                m_windows.erase(d->window);
            }
        } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
            const auto now = Clock::now();
            if (m_window && *m_window == d->drawable && !m_firstImage) {
                onDrawn(d->drawable, d->area, now);
            }
        }
    }

    void onMapped(xcb_window_t w) {
        auto it = m_windows.find(w);
        if (m_window || it == m_windows.end() || it->second.overrideRedirect) {
            return;
        }
        Window& win = it->second;
        if (!win.checked) {
            win.checked = true;
            const auto pid = windowPid(w);
            win.ours = pid && *pid == static_cast<uint32_t>(m_pid);
        }
        if (!win.ours) {
            return;
        }
        m_window = w;
        m_mapped = Clock::now();
        startCoverage(w, win);
        // Windows of others need watching no longer.
        for (auto i = m_windows.begin(); i != m_windows.end();) {
            if (i->first != w) {
                xcb_damage_destroy(m_conn, i->second.damage);
                i = m_windows.erase(i);
            } else {
                ++i;
            }
        }
        xcb_flush(m_conn);
    }

    // From now on, the window's visible part must be drawn whole.
    void startCoverage(xcb_window_t w, Window& win) {
        win.x0 = win.y0 = win.w = win.h = 0;
        auto* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, w, m_root, 0, 0),
                                                  nullptr);
        if (g != nullptr && t != nullptr) {
            win.fullW = g->width;
            win.fullH = g->height;
            // The part of the window that lies on the screen.
            const int left = std::max(0, -int(t->dst_x));
            const int top = std::max(0, -int(t->dst_y));
            const int right = std::min(int(g->width), int(m_screenW) - t->dst_x);
            const int bottom = std::min(int(g->height), int(m_screenH) - t->dst_y);
            win.x0 = left;
            win.y0 = top;
            win.w = std::max(0, right - left);
            win.h = std::max(0, bottom - top);
        }
        free(g);
        free(t);
        win.since = Clock::now();
        win.drawn.assign(std::size_t(win.w) * std::size_t(win.h), 0);
        win.left = static_cast<long long>(win.w) * win.h;
    }

    // Whether the visible part of the window shows one colour only.
    bool singleColour(xcb_window_t w, const Window& win) {
        auto* img = xcb_get_image_reply(m_conn,
                                        xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(win.x0),
                                                      int16_t(win.y0), uint16_t(win.w), uint16_t(win.h), ~0u),
                                        nullptr);
        if (img == nullptr) {
            return false;
        }
        const uint8_t* data = xcb_get_image_data(img);
        const int length = xcb_get_image_data_length(img);
        // Rows of 24- and 32-bit pixels: every group of four bytes equals the first.
        bool single = true;
        for (int i = 4; i + 4 <= length && single; i += 4) {
            single = std::memcmp(data + i, data, 4) == 0;
        }
        free(img);
        return single;
    }

    void onDrawn(xcb_window_t w, const xcb_rectangle_t& area, Clock::time_point now) {
        Window& win = m_windows[w];
        const int x1 = std::max(int(area.x), win.x0) - win.x0;
        const int y1 = std::max(int(area.y), win.y0) - win.y0;
        const int x2 = std::min(int(area.x) + area.width - win.x0, win.w);
        const int y2 = std::min(int(area.y) + area.height - win.y0, win.h);
        for (int y = y1; y < y2; ++y) {
            uint8_t* row = win.drawn.data() + std::size_t(y) * win.w;
            for (int x = x1; x < x2; ++x) {
                win.left -= row[x] == 0;
                row[x] = 1;
            }
        }
        if (win.left > 0 || win.w == 0) {
            return;
        }
        if (now - win.since < kServerPaint && singleColour(w, win)) {
            startCoverage(w, win);
            return;
        }
        m_firstImage = now;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    uint16_t m_screenW = 0;
    uint16_t m_screenH = 0;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    std::string m_error;
    pid_t m_pid = 0;
    std::map<xcb_window_t, Window> m_windows;
    std::optional<xcb_window_t> m_window;
    std::optional<Clock::time_point> m_mapped;
    std::optional<Clock::time_point> m_firstImage;
};

} // namespace hj::bench
