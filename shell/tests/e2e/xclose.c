/* xclose TITLE: asks the top-level window titled TITLE to close, as a window
 * manager's close button does (WM_DELETE_WINDOW). Exit 1 if none is found. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* Searches depth-first from w, checking w itself before its children, and gives the first window
   whose name equals title exactly, or 0 if none does. */
static Window find(Display* d, Window w, const char* title) {
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int hit = strcmp(name, title) == 0;
        XFree(name);
        if (hit) return w;
    }
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        /* The loop stops at the first match, because found becomes non-zero. */
        for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

int main(int argc, char** argv) {
    /* Exit codes: 2 for bad usage or no display, 1 when no window matches, 0 once the request is
       sent. */
    if (argc != 2) {
        fprintf(stderr, "usage: xclose TITLE\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    Window w = find(d, DefaultRootWindow(d), argv[1]);
    if (!w) return 1;
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask, the event goes to the client that created the window. */
    XSendEvent(d, w, False, NoEventMask, &ev);
    /* XSync waits until the server has processed the send before the display closes. */
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
