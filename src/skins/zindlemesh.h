// zindlemesh: the default figure, a small cobalt robot with a glass visor.
#pragma once

#include <string_view>

#include "skins/skin.h"

namespace zindle {

class ZindleMesh final : public Skin {
 public:
  explicit ZindleMesh(bool spin);
  float x_offset() const override { return 10.0f; }
  void draw(DrawTarget& target, std::string_view mood, const Pose& pose, double time) override;

 private:
  bool spin_;
};

}  // namespace zindle
