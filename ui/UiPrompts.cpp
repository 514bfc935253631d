/*
 * Holds the program's single set of prompts, created at first use.
 */
#include "ui/UiPrompts.h"

UiPrompts& CurrentUiPrompts() {
  static UiPrompts prompts;
  return prompts;
}
