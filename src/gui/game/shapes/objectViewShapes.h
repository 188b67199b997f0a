// The object view draws real shapes: this layer sees both the view and the shape layer, and
// answers the view's shape interface with shape resources and shape instances.
#pragma once

namespace ObjectViewShapes {

// Installs the interface in the object view (at start-up); remove() takes it out again.
void install();
void remove();

} // namespace ObjectViewShapes
