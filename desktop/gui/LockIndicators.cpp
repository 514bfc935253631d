/*
 * Reads the Caps, Num and Scroll Lock lights through the X server's keyboard extension and reports
 * changes to a callback. ForThisDisplay sets up the keyboard data, takes a first reading and only
 * then installs the object as a native event filter. From there nativeEventFilter picks out the
 * keyboard events that matter and calls Reread, which asks the server for the present state
 * instead of working it out from the event. m_states holds the last reading, so Reread runs the
 * callback only on a difference.
 */
#include "desktop/gui/LockIndicators.h"

#include <xcb/xcb.h>
// The header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <QGuiApplication>
#include <qguiapplication_platform.h>

struct LockIndicators::Xkb {
  // Borrowed from Qt, so the destructor does not close it.
  xcb_connection_t* connection = nullptr;
  int32_t device = -1;
  uint8_t firstEvent = 0;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;

  ~Xkb() {
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
  }
};

std::unique_ptr<LockIndicators> LockIndicators::ForThisDisplay(
    std::function<void(LockStates)> onChange) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return nullptr;
  auto xkb = std::make_unique<Xkb>();
  xkb->connection = x11->connection();
  // firstEvent receives the extension's base event code, by which nativeEventFilter tells these
  // events from others.
  if (!xkb_x11_setup_xkb_extension(xkb->connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                   nullptr, nullptr, &xkb->firstEvent, nullptr))
    return nullptr;
  xkb->device = xkb_x11_get_core_keyboard_device_id(xkb->connection);
  xkb->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb->device < 0 || !xkb->context) return nullptr;
  // The toolkit hears of modifier changes already; a Scroll Lock light
  // need not be one, so its own notices are asked for too.
  const uint16_t events = XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
  xcb_xkb_select_events(xkb->connection, static_cast<xcb_xkb_device_spec_t>(xkb->device), events,
                        0, events, 0, 0, nullptr);
  // The request sits in xcb's buffer until it is flushed.
  xcb_flush(xkb->connection);
  std::unique_ptr<LockIndicators> reader(new LockIndicators(std::move(xkb), std::move(onChange)));
  reader->Reread(true);
  if (!reader->m_xkb->keymap) return nullptr;
  // Reread reports only a difference from the all-off start, so this call delivers the first
  // states even when no light is lit.
  if (reader->m_onChange) reader->m_onChange(reader->m_states);
  qGuiApp->installNativeEventFilter(reader.get());
  return reader;
}

LockIndicators::LockIndicators(std::unique_ptr<Xkb> xkb, std::function<void(LockStates)> onChange)
    : m_xkb(std::move(xkb)), m_onChange(std::move(onChange)) {}

LockIndicators::~LockIndicators() {
  // qGuiApp is null once the application object is gone.
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

void LockIndicators::Reread(bool keymapChanged) {
  Xkb& x = *m_xkb;
  if (keymapChanged || !x.keymap) {
    xkb_keymap* fresh = xkb_x11_keymap_new_from_device(x.context, x.connection, x.device,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
    // If the fetch fails, the earlier keymap stays in use.
    if (fresh) {
      xkb_keymap_unref(x.keymap);
      x.keymap = fresh;
    }
  }
  if (!x.keymap) return;
  xkb_state* state = xkb_x11_state_new_from_device(x.keymap, x.connection, x.device);
  if (!state) return;
  // A light the keymap does not name reads as off.
  auto lit = [state](const char* name) { return xkb_state_led_name_is_active(state, name) > 0; };
  const LockStates now{lit(XKB_LED_NAME_CAPS), lit(XKB_LED_NAME_NUM), lit(XKB_LED_NAME_SCROLL)};
  xkb_state_unref(state);
  // Events that leave the three lights alone, such as Shift going down, end here.
  if (now == m_states) return;
  m_states = now;
  if (m_onChange) m_onChange(m_states);
}

bool LockIndicators::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client and is masked off: 0xD5 and 0x55 both compare
  // as 0x55.
  if ((event->response_type & 0x7f) != m_xkb->firstEvent) return false;
  // Every keyboard-extension event carries its own type in the second byte.
  switch (reinterpret_cast<const uint8_t*>(event)[1]) {
    case XCB_XKB_STATE_NOTIFY:
    case XCB_XKB_INDICATOR_STATE_NOTIFY:
      Reread(false);
      break;
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
      Reread(true);
      break;
    default:
      break;
  }
  return false;  // the toolkit still handles it
}
