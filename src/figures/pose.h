// The figure's pose for a mood, from the pet's age and the time since its mood changed.
#pragma once

#include <string_view>

#include "canvas/shapes.h"
#include "figures/figure.h"

namespace zindle {

// since_created and since_mood in seconds; lean is window state and stays 0 here.
Pose pose_for_mood(Mood mood, double since_created, double since_mood);

// The mood the figure draws: "done" looks "happy" and "sneaky" looks "working".
Mood figure_mood(Mood mood);

// The scale the figures are drawn at inside their frame.
constexpr float FIGURE_SCALE = 1.394f;

// The transform from figure coordinates to the frame's pixels at scale s (frame width /
// PET_LOGICAL_WIDTH): shifted by the pose and x_offset, tilted about the pivot, scaled, moved down.
Transform2 figure_transform(float s, float x_offset, const Pose& pose);

}  // namespace zindle
