// What a pet's frame carries over the figure: the speech bubble, the title plate and,
// while the pointer is over the pet, the four side buttons.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "canvas/pixmap.h"
#include "pets/pet_window.h"
#include "text/text_layer.h"

namespace zindle {

// The side buttons in the window's logical coordinates: 0..2 pick the figures of
// SKIN_TABLE, 3 closes the pet.
constexpr double SIDE_BUTTON_X = 154;
constexpr std::array<double, 4> SIDE_BUTTON_Y = {54, 76, 98, 120};
constexpr double SIDE_BUTTON_HIT_RADIUS = 10;
constexpr int CLOSE_BUTTON = 3;

enum class PlateKind { Bubble, Title };

// Where a plate and its text go in the frame, in pixels.
struct PlateGeometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
  double text_centre_x = 0;
  double text_top = 0;
  double margin = 0;  // room around the plate for its halo
};

// Font size of a plate's text at scale s.
float plate_font_size(PlateKind kind, double s);

// The plate for a text `text_width` pixels wide at scale s. A title plate never grows
// past 166 s; its text may run over the plate's ends.
PlateGeometry plate_geometry(PlateKind kind, double text_width, double s);

// A freshly laid-out and painted layer for the text; nothing when its pixmap cannot be made.
std::optional<TextLayer> make_text_layer(PlateKind kind, std::string_view text, double s);

// Keeps the cached layer when its text, font size and scale match, else rebuilds it.
// With no text the layer is dropped.
void refresh_text_layer(std::optional<TextLayer>& layer, PlateKind kind, std::optional<std::string_view> text,
                        double s);

// Blends the layer onto the frame at its position; pixels outside the frame are dropped.
void blend_layer(canvas::Pixmap& frame, const TextLayer& layer);

// The bubble's text: the notice while there is one, else the mood's text unless the
// bubble is off or the mood has none.
std::optional<std::string_view> bubble_text_of(const PetWindow& pet);

// The title's text: the transcript's title when known, else the first prompt's; nothing
// when that is empty.
std::optional<std::string_view> title_text_of(const PetWindow& pet);

// The three figure buttons and the close button; `skin_id` gets the extra ring, the
// hovered button a light ring round its backdrop.
void draw_side_buttons(canvas::Pixmap& frame, double s, std::string_view skin_id, std::optional<int> hovered_button);

// Bubble, title and (while hovered) the side buttons, refreshing the pet's cached layers.
void draw_overlays(PetWindow& pet, canvas::Pixmap& frame, double s);

}  // namespace zindle
