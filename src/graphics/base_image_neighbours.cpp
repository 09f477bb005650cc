// Stand-ins for the imaging factory and the block decoder.
#include "graphics/base_image_neighbours.h"

namespace DuZiz {
namespace {
int NoFactory() { return 0; }
int NoBlockDecoder(BaseImage*, int) { return -1; }
} // namespace

BaseImageNeighbourTable BaseImageNeighbours = {&NoFactory, &NoFactory, &NoBlockDecoder};

} // namespace DuZiz
