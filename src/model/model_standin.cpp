// Stand-in until the double-matrix setting, the shadow-map draw flag and the movie graphs of the shader textures land; the lead removes this file at merge.
#include "model/model_standin.h"

namespace DuZiz {

int UseDoubleMatrices = 0;
int ShadowMapDrawActive = 0;


int UpdateAllMovieGraphs() { return 0; }

} // namespace DuZiz
