// Until a graphics device exists there is nothing to present: the window
// shows the background its class paints.
#include "graphics/screen.h"

namespace DuZiz {

int PresentFrame() { return 0; }

} // namespace DuZiz
