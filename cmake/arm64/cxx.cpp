// The compiled part of the C++ library that the ARM64 programs of this
// build use, in place of a libstdc++ Debian does not have for aarch64
// Windows: allocation, the error paths of the containers (no exceptions:
// they end the program as an uncaught exception would), and the red-black
// tree steps of std::map. Everything else of the library is templates,
// instantiated header-only (cmake/arm64/include/bits/c++config.h).
#include <bits/functexcept.h>
#include <bits/stl_tree.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>

namespace {
[[noreturn]] void Fail(const char* what, const char* detail) {
  fprintf(stderr, "terminate: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  fflush(stderr);
  abort();
}
}  // namespace

void* operator new(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) Fail("std::bad_alloc", nullptr);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

extern "C" void __cxa_pure_virtual() { Fail("pure virtual function called", nullptr); }

namespace std {
void __throw_bad_alloc() { Fail("std::bad_alloc", nullptr); }
void __throw_bad_array_new_length() { Fail("std::bad_array_new_length", nullptr); }
void __throw_logic_error(const char* s) { Fail("std::logic_error", s); }
void __throw_length_error(const char* s) { Fail("std::length_error", s); }
void __throw_out_of_range(const char* s) { Fail("std::out_of_range", s); }
void __throw_out_of_range_fmt(const char* s, ...) { Fail("std::out_of_range", s); }
void __throw_invalid_argument(const char* s) { Fail("std::invalid_argument", s); }
void __throw_bad_function_call() { Fail("std::bad_function_call", nullptr); }

// The tree's header node holds the root as its parent, the leftmost node as
// its left and the rightmost as its right; it is the one red node whose
// grandparent is itself.
_Rb_tree_node_base* _Rb_tree_increment(_Rb_tree_node_base* x) throw() {
  if (x->_M_right) {
    x = x->_M_right;
    while (x->_M_left) x = x->_M_left;
    return x;
  }
  _Rb_tree_node_base* y = x->_M_parent;
  while (x == y->_M_right) {
    x = y;
    y = y->_M_parent;
  }
  // From the rightmost node of a one-node tree x ends on the header.
  if (x->_M_right != y) x = y;
  return x;
}
const _Rb_tree_node_base* _Rb_tree_increment(const _Rb_tree_node_base* x) throw() {
  return _Rb_tree_increment(const_cast<_Rb_tree_node_base*>(x));
}

_Rb_tree_node_base* _Rb_tree_decrement(_Rb_tree_node_base* x) throw() {
  if (x->_M_color == _S_red && x->_M_parent->_M_parent == x) return x->_M_right;  // end() to the last
  if (x->_M_left) {
    x = x->_M_left;
    while (x->_M_right) x = x->_M_right;
    return x;
  }
  _Rb_tree_node_base* y = x->_M_parent;
  while (x == y->_M_left) {
    x = y;
    y = y->_M_parent;
  }
  return y;
}
const _Rb_tree_node_base* _Rb_tree_decrement(const _Rb_tree_node_base* x) throw() {
  return _Rb_tree_decrement(const_cast<_Rb_tree_node_base*>(x));
}

namespace {
void RotateLeft(_Rb_tree_node_base* x, _Rb_tree_node_base*& root) {
  _Rb_tree_node_base* y = x->_M_right;
  x->_M_right = y->_M_left;
  if (y->_M_left) y->_M_left->_M_parent = x;
  y->_M_parent = x->_M_parent;
  if (x == root) root = y;
  else if (x == x->_M_parent->_M_left) x->_M_parent->_M_left = y;
  else x->_M_parent->_M_right = y;
  y->_M_left = x;
  x->_M_parent = y;
}

void RotateRight(_Rb_tree_node_base* x, _Rb_tree_node_base*& root) {
  _Rb_tree_node_base* y = x->_M_left;
  x->_M_left = y->_M_right;
  if (y->_M_right) y->_M_right->_M_parent = x;
  y->_M_parent = x->_M_parent;
  if (x == root) root = y;
  else if (x == x->_M_parent->_M_right) x->_M_parent->_M_right = y;
  else x->_M_parent->_M_left = y;
  y->_M_right = x;
  x->_M_parent = y;
}
}  // namespace

// Links x in as the left or right child of p and restores the red-black rules.
void _Rb_tree_insert_and_rebalance(const bool left, _Rb_tree_node_base* x, _Rb_tree_node_base* p,
                                   _Rb_tree_node_base& header) throw() {
  _Rb_tree_node_base*& root = header._M_parent;
  x->_M_parent = p;
  x->_M_left = nullptr;
  x->_M_right = nullptr;
  x->_M_color = _S_red;
  if (left) {
    p->_M_left = x;  // also the first node: then p is the header
    if (p == &header) {
      header._M_parent = x;
      header._M_right = x;
    } else if (p == header._M_left) {
      header._M_left = x;
    }
  } else {
    p->_M_right = x;
    if (p == header._M_right) header._M_right = x;
  }
  while (x != root && x->_M_parent->_M_color == _S_red) {
    _Rb_tree_node_base* grandparent = x->_M_parent->_M_parent;
    if (x->_M_parent == grandparent->_M_left) {
      _Rb_tree_node_base* uncle = grandparent->_M_right;
      if (uncle && uncle->_M_color == _S_red) {
        x->_M_parent->_M_color = _S_black;
        uncle->_M_color = _S_black;
        grandparent->_M_color = _S_red;
        x = grandparent;
      } else {
        if (x == x->_M_parent->_M_right) {
          x = x->_M_parent;
          RotateLeft(x, root);
        }
        x->_M_parent->_M_color = _S_black;
        grandparent->_M_color = _S_red;
        RotateRight(grandparent, root);
      }
    } else {
      _Rb_tree_node_base* uncle = grandparent->_M_left;
      if (uncle && uncle->_M_color == _S_red) {
        x->_M_parent->_M_color = _S_black;
        uncle->_M_color = _S_black;
        grandparent->_M_color = _S_red;
        x = grandparent;
      } else {
        if (x == x->_M_parent->_M_left) {
          x = x->_M_parent;
          RotateRight(x, root);
        }
        x->_M_parent->_M_color = _S_black;
        grandparent->_M_color = _S_red;
        RotateLeft(grandparent, root);
      }
    }
  }
  root->_M_color = _S_black;
}
}  // namespace std
