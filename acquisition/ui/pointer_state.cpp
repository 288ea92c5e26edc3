/*
 * Asks for the input state at the moment of the call; the button query is a blocking round trip to
 * the X server.
 */
#include "ui/pointer_state.h"

#include <QGuiApplication>

#ifdef ORVANE_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace orvane {

bool RightButtonHeldNow() {
#ifdef ORVANE_HAVE_XCB
    // The interface is null when Qt runs on another platform than X11, which leads to false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr) return false;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (reply == nullptr) return false;
    const bool held = (reply->mask & XCB_BUTTON_MASK_3) != 0;
    // xcb allocates the reply with malloc and leaves freeing it to the caller.
    std::free(reply);
    return held;
#else
    return false;
#endif
}

bool CtrlAltHeldNow() {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // Other modifiers held as well do not matter.
    return held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::AltModifier);
}

} // namespace orvane
