// Windows: framed rectangles with shadows, opened and closed in stack order over saved screen
// areas, their titles, and the kit error code.
#pragma once
#include <string_view>

#include "uikit/kit.h"

namespace kit {

void openwindow(Kit& k, int top, int left, int height, int width, int attr, int frame, int shadow);
void wintitle(Kit& k, int pos, std::string_view text, int attr);
void closewindow(Kit& k);
int kiterror(Kit& k);

}  // namespace kit
