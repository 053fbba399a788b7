// The compiled part of the C++ library that the ARM64 programs of this
// build use, in place of a libstdc++ Debian does not have for aarch64
// Windows: allocation, the error paths of the containers (no exceptions:
// they end the program as an uncaught exception would), the red-black
// tree steps of std::map and the bucket policy of std::unordered_map.
// Everything else of the library is templates, instantiated header-only
// (cmake/arm64/include/bits/c++config.h).
#include <bits/functexcept.h>
#include <bits/stl_tree.h>
#include <new>
#include <unordered_map>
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

namespace std {
const nothrow_t nothrow{};

namespace __detail {
// The bucket counts of std::unordered_map: the smallest prime at least n,
// with the growth rule of libstdc++'s own policy.
std::size_t _Prime_rehash_policy::_M_next_bkt(std::size_t n) const {
  if (n == 0) return 1;  // the first, empty table; the next insert sizes it
  std::size_t p = n < 2 ? 2 : n;
  for (;; ++p) {
    bool prime = p == 2 || p % 2 != 0;
    for (std::size_t d = 3; prime && d <= p / d; d += 2) prime = p % d != 0;
    if (prime) break;
  }
  _M_next_resize = (std::size_t)__builtin_floor(p * (double)_M_max_load_factor);
  return p;
}

std::pair<bool, std::size_t> _Prime_rehash_policy::_M_need_rehash(std::size_t n_bkt, std::size_t n_elt,
                                                                 std::size_t n_ins) const {
  if (n_elt + n_ins <= _M_next_resize) return {false, 0};
  double min_bkts = (double)std::max<std::size_t>(n_elt + n_ins, _M_next_resize ? 0 : 11) / _M_max_load_factor;
  if (min_bkts >= n_bkt)
    return {true, _M_next_bkt(std::max<std::size_t>((std::size_t)__builtin_floor(min_bkts) + 1, n_bkt * _S_growth_factor))};
  _M_next_resize = (std::size_t)__builtin_floor(n_bkt * (double)_M_max_load_factor);
  return {false, 0};
}
}  // namespace __detail
}  // namespace std
