#pragma once
// Menus: drop-downs (PopUpMenu), the menu bar (Menu) and item attributes.
//
// A Menu is built from drop-downs; addPopUp copies the drop-down as it is at that moment, so the
// same PopUpMenu can be emptied and refilled for the next title. Menu::show puts the bar in force
// for the application: it stays the menu bar while any later form is active, until another
// show replaces it or the form whose method showed it closes. setMenuChoiceAttribute changes an item of the bar in
// force, found by its exact text ("&" included).
//
// Item states add up: MenuDisabled + MenuGrayed. MenuEnabled and MenuNotGrayed are 0, so
// MenuEnabled + MenuNotGrayed (or the state 0) is a plain usable item.

#include <string>
#include <vector>

namespace oe::runtime {

inline constexpr int MenuEnabled = 0;
inline constexpr int MenuNotGrayed = 0;
inline constexpr int MenuGrayed = 1;
inline constexpr int MenuDisabled = 2;

// The application's own item identifiers: a contiguous range, both ends included.
inline constexpr int UserMenu = 10000;
inline constexpr int UserMenuMax = 10999;
// Items the runtime carries out itself (the default of menuAction).
inline constexpr int MenuWindowTile = 101;
inline constexpr int MenuWindowCascade = 102;
inline constexpr int MenuWindowCloseAll = 103;

struct MenuItem {
  std::string text;
  int state = 0;
  int id = 0;
  bool separator = false;
  bool enabled() const { return !separator && (state & MenuDisabled) == 0; }
  bool grayed() const { return (state & MenuGrayed) != 0; }
  bool operator==(const MenuItem&) const = default;
};

class PopUpMenu {
 public:
  void addText(std::string text, int state, int id) { items_.push_back({std::move(text), state, id, false}); }
  void addSeparator() { items_.push_back({"", 0, 0, true}); }
  void empty() { items_.clear(); }
  const std::vector<MenuItem>& items() const { return items_; }

 private:
  friend class Runtime;
  std::vector<MenuItem> items_;
};

class Menu {
 public:
  struct Entry {
    std::string title;
    PopUpMenu popUp;
  };
  void addPopUp(std::string title, const PopUpMenu& popUp) { entries_.push_back({std::move(title), popUp}); }
  // Makes this menu the application's menu bar (a copy of it as it is now).
  void show() const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class Runtime;
  std::vector<Entry> entries_;
};

// Sets the state of every item of the bar in force whose text is `text`. False when none is.
bool setMenuChoiceAttribute(const std::string& text, int state);

}  // namespace oe::runtime
