/*
 * Keeps table definitions in a plain list and finds tables and fields by walking it, comparing
 * names without regard to case.
 */
#include "engine/catalog.h"

#include <cctype>

namespace oe::engine {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int TableDef::fieldIndex(std::string_view field) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (equalsIgnoreCase(fields[i].name, field)) return static_cast<int>(i);
  return -1;
}

// Pointers from find() do not outlive an add(), since the growing vector may move its tables.
void Catalog::add(TableDef table) { tables_.push_back(std::move(table)); }

const TableDef* Catalog::find(std::string_view name) const {
  // "Orders.DB" is looked up as "Orders"; a bare ".db" stays whole.
  if (name.size() > 3 && equalsIgnoreCase(name.substr(name.size() - 3), ".db")) name.remove_suffix(3);
  for (const auto& t : tables_)
    if (equalsIgnoreCase(t.name, name)) return &t;
  return nullptr;
}

}  // namespace oe::engine
