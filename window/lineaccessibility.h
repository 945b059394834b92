// What a screen reader hears for a line drawn between the window's sections.

#pragma once

namespace LineAccessibility {

// Makes every frame drawn as a horizontal or vertical line a separator to screen readers,
// instead of an unnamed frame. Installed once for the whole program; later calls do
// nothing.
void install();

} // namespace LineAccessibility
