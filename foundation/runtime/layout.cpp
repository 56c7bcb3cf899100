// The layout of a form in a window larger than the form (FormObject::fitWindow): table frames
// take the extra room, what lies beyond them moves along.
//
// Each page is laid out on its own, in page coordinates. Where an object stands follows from two
// maps of coordinates, one per axis: a coordinate at or beyond a frame's far edge (its right edge,
// its bottom edge) moves by what that frame grew. An object's near edges (left, top) follow the
// maps, and so do the far edges of a frame and of the boxes that hold one; every other object
// keeps its size. Children are placed relative to their parents' new places, so an object that
// moves takes what lies inside it along. Inside a frame the same is done across: a coordinate at
// or right of a text column's right edge moves by what that column widened.

#include <algorithm>
#include <functional>
#include <vector>

#include "runtime/display_format.h"
#include "runtime/form.h"

namespace oe::runtime {

namespace {

// A frame of the page and what it grows by; its design place relative to the page.
struct Growth {
  Rect at;
  int width = 0;
  int height = 0;
};

// A text column of a frame: its design right edge relative to the frame, and its extra width.
struct Widening {
  int right = 0;
  int width = 0;
};

bool isAmount(const Object& o) { return o.displayFormat() == kFormatMoney || o.displayFormat() == kFormatInteger; }

Rect absoluteDesign(const Object& o) {
  Rect r = o.designRect();
  for (const Object* p = o.parent(); p && p->kind() != ObjectKind::Page; p = p->parent()) {
    r.x += p->designRect().x;
    r.y += p->designRect().y;
  }
  return r;
}

void frames(const Object& o, std::vector<const Object*>& out) {
  for (const auto& c : o.children()) {
    if (c->growsWithWindow())
      out.push_back(c.get());  // a frame inside a frame grows with it, not on its own
    else
      frames(*c, out);
  }
}

bool holdsFrame(const Object& o) {
  return std::any_of(o.children().begin(), o.children().end(),
                     [](const auto& c) { return c->growsWithWindow() || holdsFrame(*c); });
}

void textColumns(const Object& o, int left, std::vector<std::pair<const Object*, int>>& out) {
  for (const auto& c : o.children()) {
    const int x = left + c->designRect().x;
    if (c->kind() == ObjectKind::Field && !isAmount(*c)) out.emplace_back(c.get(), x + c->designRect().width);
    textColumns(*c, x, out);
  }
}

}  // namespace

void FormObject::layOut() {
  const Rect form = designRect();
  const int extraWidth = form.width > 0 ? std::max(0, windowWidth_ - form.width) : 0;
  const int extraHeight = form.height > 0 ? std::max(0, windowHeight_ - form.height) : 0;
  grown_ = extraWidth > 0 || extraHeight > 0;
  bool moved = false;
  // Sets the place in force of `o`, given as its new place relative to the page and the new
  // place of its parent relative to the page.
  auto place = [&moved](Object& o, Rect abs, Point parentAt) {
    const Rect r{abs.x - parentAt.x, abs.y - parentAt.y, abs.width, abs.height};
    if (o.rect_ != r) {
      o.rect_ = r;
      moved = true;
    }
  };
  // What lies inside an object that keeps its size keeps its design places.
  std::function<void(Object&)> atDesign = [&](Object& o) {
    for (auto& c : o.children()) {
      if (c->rect_ != c->design_) {
        c->rect_ = c->design_;
        moved = true;
      }
      atDesign(*c);
    }
  };

  // Inside a frame that widened by `extra`: the text columns share it by their widths.
  auto widenColumns = [&](Object& frame, int extra) {
    std::vector<std::pair<const Object*, int>> columns;
    textColumns(frame, 0, columns);
    int total = 0;
    for (const auto& [c, right] : columns) total += c->designRect().width;
    std::vector<Widening> widen;
    int given = 0;
    for (std::size_t i = 0; i < columns.size() && total > 0; ++i) {
      const int w = columns[i].first->designRect().width;
      const int share =
          i + 1 == columns.size() ? extra - given : static_cast<int>(static_cast<long long>(extra) * w / total);
      widen.push_back({columns[i].second, share});
      given += share;
    }
    auto shift = [&widen](int x) {
      int s = 0;
      for (const Widening& w : widen)
        if (x >= w.right) s += w.width;
      return s;
    };
    // Design places relative to the frame; new lefts relative to the frame.
    std::function<void(Object&, int, int)> across = [&](Object& o, int designLeft, int newLeft) {
      for (auto& c : o.children()) {
        const Rect d = c->designRect();
        const int left = designLeft + d.x, right = left + d.width;
        const int l = left + shift(left), r = right + shift(right);
        place(*c, Rect{l, d.y, r - l, d.height}, Point{newLeft, 0});
        across(*c, left, l);
      }
    };
    across(frame, 0, 0);
  };

  for (auto& page : children()) {
    Rect pageRect = page->designRect();
    pageRect.width += extraWidth;
    pageRect.height += extraHeight;
    if (page->rect_ != pageRect) {
      page->rect_ = pageRect;
      moved = true;
    }
    std::vector<const Object*> grown;
    frames(*page, grown);
    std::vector<Growth> growth;
    for (std::size_t i = 0; i < grown.size(); ++i) {
      // The frames of a page share the extra height; the last takes what division leaves.
      const int share = extraHeight / static_cast<int>(grown.size());
      growth.push_back({absoluteDesign(*grown[i]), extraWidth,
                        i + 1 == grown.size() ? extraHeight - share * static_cast<int>(i) : share});
    }
    auto shiftX = [&growth](int x) {
      int s = 0;
      for (const Growth& g : growth)
        if (x >= g.at.x + g.at.width) s += g.width;
      return s;
    };
    auto shiftY = [&growth](int y) {
      int s = 0;
      for (const Growth& g : growth)
        if (y >= g.at.y + g.at.height) s += g.height;
      return s;
    };
    // `designAt`, `newAt`: the parent's design and new places relative to the page.
    std::function<void(Object&, Point, Point)> down = [&](Object& o, Point designAt, Point newAt) {
      for (auto& c : o.children()) {
        const Rect d = c->designRect();
        const Rect a{designAt.x + d.x, designAt.y + d.y, d.width, d.height};
        Rect n{a.x + shiftX(a.x), a.y + shiftY(a.y), a.width, a.height};
        if (c->growsWithWindow()) {
          const auto g = std::find(grown.begin(), grown.end(), c.get()) - grown.begin();
          n.width += growth[static_cast<std::size_t>(g)].width;
          n.height += growth[static_cast<std::size_t>(g)].height;
          place(*c, n, newAt);
          widenColumns(*c, growth[static_cast<std::size_t>(g)].width);
          continue;
        }
        if (holdsFrame(*c)) {
          n.width = a.x + a.width + shiftX(a.x + a.width) - n.x;
          n.height = a.y + a.height + shiftY(a.y + a.height) - n.y;
          place(*c, n, newAt);
          down(*c, {a.x, a.y}, {n.x, n.y});
          continue;
        }
        place(*c, n, newAt);
        atDesign(*c);
      }
    };
    down(*page, {0, 0}, {0, 0});
  }
  if (moved) touched();
}

void FormObject::fitWindow(int width, int height) {
  windowWidth_ = width;
  windowHeight_ = height;
  layOut();
}

}  // namespace oe::runtime
