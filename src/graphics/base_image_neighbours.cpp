// The base-image module's neighbours: the imaging factory and the block decoder.
#include "graphics/base_image_neighbours.h"
#include "graphics/block_decode.h"
#include "graphics/wic_loader.h"

namespace DuZiz {

BaseImageNeighbourTable BaseImageNeighbours = {&CreateWicFactory, &ReleaseWicFactory, &DecompressBaseImage};

} // namespace DuZiz
