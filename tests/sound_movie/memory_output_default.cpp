// The sound tests play through the memory output unless a test picks
// another table; the platform output opens the machine's real device.
#include "sound_movie/sound_system_output.h"

namespace {
const DuZiz::SoundOutputOverride g_memoryOutputForTests(&DuZiz::kMemorySoundOutput);
} // namespace
