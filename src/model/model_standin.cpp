// Stand-in until the 3D front end (frustum test, double-matrix setting, shadow-map draw flag, movie graphs of the shader textures) lands; the lead removes this file at merge.
#include "model/model_standin.h"

namespace DuZiz {

int UseDoubleMatrices = 0;
int ShadowMapDrawActive = 0;


int UpdateAllMovieGraphs() { return 0; }

} // namespace DuZiz
