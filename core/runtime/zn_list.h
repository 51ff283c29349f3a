// The engine's list template: window children, overlay windows and sprite children live in it. A doubly linked
// list of values (pointers, as the engine uses it) whose iterators survive insertions and the erasure of other
// entries, which the window walks rely on.
#pragma once

#include <list>

namespace QB50 {

template <class T>
using TZnLinkList = std::list<T>;

}  // namespace QB50
