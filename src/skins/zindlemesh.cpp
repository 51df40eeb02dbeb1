/*
 * Keeps the spin flag it is constructed with; draw paints nothing.
 */
#include "skins/zindlemesh.h"

namespace zindle {

ZindleMesh::ZindleMesh(bool spin) : spin_(spin) {}

void ZindleMesh::draw(DrawTarget& target, std::string_view mood, const Pose& pose, double time) {}

}  // namespace zindle
