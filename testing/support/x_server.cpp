/*
 * Wraps an Xlib connection for tests that inspect what a program shows: window properties, hints
 * kept by an EWMH window manager, stacking, geometry, focus and the root's pixels. It also takes a
 * few actions: a probe window, a keyboard mapping change and key repeat. Every call returns an
 * empty, zero, false or default result, or does nothing, when the connection failed. 32-bit
 * property reads go through items(), which accepts only data of the requested type. OwnXServer
 * starts an Xvfb child, learns its display number through -displayfd, and ends it with SIGTERM.
 */
#include "testing/support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

namespace {

// Installed for the whole process, so an X error, such as a query on a window that has gone, shows
// only as a failed return value instead of Xlib's default handler ending the process.
int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

::Display* dpy(void* d) { return static_cast<::Display*>(d); }

// The property's 32-bit items (longs, as Xlib hands them out).
std::vector<unsigned long> items(::Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(d, name, False);
  // At most 1024 items are asked for. A property of another type, or of 8- or 16-bit format, gives
  // an empty result.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && actual == type && format == 32) {
    // Xlib hands format-32 data out as longs, so each item is read at the width of unsigned long.
    const auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

XServer::XServer(const std::string& display) {
  XSetErrorHandler(ignoreErrors);
  // An empty name opens the display named by DISPLAY.
  display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
}

XServer::~XServer() {
  if (display_) XCloseDisplay(dpy(display_));
}

bool XServer::connected() const { return display_ != nullptr; }

// Empty when no live EWMH manager is found, "?" when one lives but gives no UTF-8 _NET_WM_NAME,
// and otherwise its name.
std::string XServer::windowManager() {
  if (!display_) return {};
  ::Display* d = dpy(display_);
  const auto check = items(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1) return {};
  // A manager that ended may leave the root's property behind: its check
  // window points to itself only while it lives.
  const auto self = items(d, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (self.size() != 1 || self[0] != check[0]) return {};
  std::string name;
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so names of up to 1024 bytes are read.
  if (XGetWindowProperty(d, check[0], XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &actual, &format, &n, &after, &data) == Success &&
      data && format == 8)
    name.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return name.empty() ? std::string("?") : name;
}

std::vector<std::string> XServer::atoms(unsigned long window, const char* property) {
  std::vector<std::string> out;
  if (!display_) return out;
  ::Display* d = dpy(display_);
  for (unsigned long atom : items(d, window, property, XA_ATOM)) {
    char* name = XGetAtomName(d, atom);
    // An atom whose name cannot be fetched is skipped.
    if (name) out.emplace_back(name);
    if (name) XFree(name);
  }
  return out;
}

std::vector<long> XServer::cardinals(unsigned long window, const char* property) {
  std::vector<long> out;
  if (!display_) return out;
  for (unsigned long v : items(dpy(display_), window, property, XA_CARDINAL)) out.push_back(long(v));
  return out;
}

bool XServer::selectionOwned(const char* selection) {
  if (!display_) return false;
  ::Display* d = dpy(display_);
  // An owner of 0 (None) means no client holds the selection.
  return XGetSelectionOwner(d, XInternAtom(d, selection, False)) != 0;
}

// The origin is translated into root coordinates, so a window reparented into a frame still gives
// its place on the screen; width and height exclude the border.
XRect XServer::geometry(unsigned long window) {
  XRect r;
  if (!display_) return r;
  ::Display* d = dpy(display_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) return r;
  Window child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return r;
  return {x, y, a.width, a.height};
}

// Climbs parents until it reaches a child of the root. It returns the window itself when it
// already is one, or is the root, and 0 when a query fails.
unsigned long XServer::topAncestor(unsigned long window) {
  if (!display_) return 0;
  ::Display* d = dpy(display_);
  Window w = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return w;
    w = parent;
  }
}

// Compares top-level ancestors, so it compares a window manager's frames; two windows in the same
// top-level give false.
bool XServer::stackedAbove(unsigned long upper, unsigned long lower) {
  if (!display_) return false;
  ::Display* d = dpy(display_);
  const Window top = topAncestor(upper), bottom = topAncestor(lower);
  if (!top || !bottom || top == bottom) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  // Bottom to top: whichever comes last is on top.
  int topAt = -1, bottomAt = -1;
  for (unsigned int i = 0; i < n; ++i) {
    if (children[i] == top) topAt = int(i);
    if (children[i] == bottom) bottomAt = int(i);
  }
  if (children) XFree(children);
  // A top-level not found among the root's children gives false.
  return topAt >= 0 && bottomAt >= 0 && topAt > bottomAt;
}

// Depth-first search that examines windows from one to four levels below the root. A matching
// window's own children are not searched.
std::vector<unsigned long> XServer::windowsOfProcess(long pid) {
  std::vector<unsigned long> out;
  if (!display_) return out;
  ::Display* d = dpy(display_);
  // A client's window is a child of the root, or a few levels down in the
  // frame a window manager reparented it into.
  std::vector<std::pair<Window, int>> todo = {{DefaultRootWindow(d), 0}};
  while (!todo.empty()) {
    const auto [w, depth] = todo.back();
    todo.pop_back();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      const auto owner = items(d, children[i], "_NET_WM_PID", XA_CARDINAL);
      if (owner.size() == 1 && long(owner[0]) == pid) out.push_back(children[i]);
      else if (depth < 3) todo.emplace_back(children[i], depth + 1);
    }
    if (children) XFree(children);
  }
  return out;
}

bool XServer::viewable(unsigned long window) {
  if (!display_) return false;
  XWindowAttributes a;
  // IsViewable needs the window and all its ancestors mapped; a failed query gives false.
  return XGetWindowAttributes(dpy(display_), window, &a) && a.map_state == IsViewable;
}

unsigned long XServer::activeWindow() {
  if (!display_) return 0;
  ::Display* d = dpy(display_);
  const auto active = items(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // 0 unless the manager sets exactly one active window.
  return active.size() == 1 ? active[0] : 0;
}

std::vector<unsigned long> XServer::clientStacking() {
  if (!display_) return {};
  ::Display* d = dpy(display_);
  // Empty without a manager that keeps this list; EWMH orders it from bottom to top.
  return items(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

unsigned long XServer::focusWindow() {
  if (!display_) return 0;
  Window focus = 0;
  int revert = 0;
  // The result can be None or PointerRoot instead of a window, and the revert mode is dropped.
  XGetInputFocus(dpy(display_), &focus, &revert);
  return focus;
}

unsigned long XServer::createWindow() {
  if (!display_) return 0;
  ::Display* d = dpy(display_);
  // An unmapped 40×30 window at the root's origin, with no border.
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 30, 0, 0, 0);
  XStoreName(d, w, "probe");
  // XFlush sends the requests without waiting for the server to handle them.
  XFlush(d);
  return w;
}

void XServer::map(unsigned long window) {
  if (!display_) return;
  XMapWindow(dpy(display_), window);
  XFlush(dpy(display_));
}

void XServer::destroy(unsigned long window) {
  if (!display_) return;
  XDestroyWindow(dpy(display_), window);
  // XSync waits until the server has handled the destroy, so a following query sees the window
  // gone.
  XSync(dpy(display_), False);
}

// Reads from the root window, so the result holds whatever covers the area, row by row. Each pixel
// keeps its low 24 bits with the top byte set to 0xFF; for example, 0x00336699 becomes 0xFF336699.
std::vector<uint32_t> XServer::pixels(const XRect& r) {
  std::vector<uint32_t> out;
  if (!display_ || r.width <= 0 || r.height <= 0) return out;
  ::Display* d = dpy(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                            ZPixmap);
  // XGetImage gives null, for example, for a rectangle that does not lie inside the root.
  if (!image) return out;
  out.reserve(size_t(r.width) * size_t(r.height));
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < r.height; ++y) {
    // Rows are bytes_per_line apart, which can exceed width times 4 when rows are padded.
    const auto* line = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
    for (int x = 0; x < r.width; ++x)
      out.push_back(0xFF000000u | ((direct ? line[x] : uint32_t(XGetPixel(image, x, y))) & 0xFFFFFF));
  }
  XDestroyImage(image);
  return out;
}

// Ends the child, if one still runs, and reaps it.
OwnXServer::~OwnXServer() { end(); }

bool OwnXServer::start(const std::string& screen) {
  // A repeated call reports whether the first one got a display number.
  if (pid_ > 0) return !name_.empty();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // Made before the fork: the child of a threaded process only execs.
  const std::string fd = std::to_string(fds[1]);
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    // The display number goes through the write end, kept open across exec.
    ::fcntl(fds[1], F_SETFD, 0);
    // Standard output and standard error go to /dev/null, while standard input stays as it is; if
    // exec fails, _exit(127) closes the pipe, so the parent reads no number.
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-br", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Xvfb writes the number once it takes connections; a server that fails
  // closes the pipe. At most a line of digits is read.
  std::string number;
  char c = 0;
  while (number.size() < 16 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  // An empty or non-numeric answer ends and reaps the child before failing.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    end();
    return false;
  }
  name_ = ":" + number;
  return true;
}

void OwnXServer::end() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits through EINTR until the child is reaped, so it is not left as a zombie.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Swaps the first keysym of the highest keycode between F35 and F34 (F35 becomes F34, anything
// else becomes F35), so every call is a real change of mapping and the server sends MappingNotify
// to its clients.
void XServer::changeKeyboardMapping() {
  if (!display_) return;
  int low = 0, high = 0;
  XDisplayKeycodes(dpy(display_), &low, &high);
  int perKey = 0;
  KeySym* now = XGetKeyboardMapping(dpy(display_), KeyCode(high), 1, &perKey);
  KeySym next = (now && perKey > 0 && now[0] == XK_F35) ? XK_F34 : XK_F35;
  if (now) XFree(now);
  XChangeKeyboardMapping(dpy(display_), high, 1, &next, 1);
  XSync(dpy(display_), False);
}

// Turns auto-repeat on or off for the server's whole keyboard; XSync has the server apply it
// before the call returns.
void XServer::setKeyRepeat(bool on) {
  if (!display_) return;
  XKeyboardControl control;
  control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(dpy(display_), KBAutoRepeatMode, &control);
  XSync(dpy(display_), False);
}

}  // namespace testsupport
