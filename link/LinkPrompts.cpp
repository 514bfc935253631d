/*
 * Holds the process-wide set of prompts, all null until installed.
 */
#include "link/LinkPrompts.h"

LinkPrompts& CurrentLinkPrompts() {
  static LinkPrompts prompts;
  return prompts;
}
