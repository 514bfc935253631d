#include "link/LinkWaits.h"

LinkWaits& DefaultLinkWaits() {
  static LinkWaits waits;
  return waits;
}
