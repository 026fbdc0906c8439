// The one link that every native method of TavroHIDOper works on.
#pragma once

#include "hid_link.h"

namespace dalvex {

// Constructed when the library is loaded; its destructor releases nothing.
extern HidLink theLink;

}  // namespace dalvex
