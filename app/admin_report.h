#pragma once
// orderentry-admin report: lists for the shop's buyer, read from the store as it stands.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

// report backorders [--csv]: the parts with units on backorder (PARTS BackOrd above 0), grouped by
// vendor in vendor-number order (vendor name and phone from VENDORS; a vendor number VENDORS does
// not hold is listed as unknown), each part with its description, BackOrd, OnHand, MinOrd and the
// wholesale value of the backorder (BackOrd times Wholesale, to the cent), and each vendor's totals
// of units and value; the grand totals last. --csv writes the same rows as RFC 4180 text (CRLF line
// ends, a header row, fields quoted where needed): a "part" row per part and a "vendor total" row
// after each vendor's parts. Exit 0; 2 for wrong usage.
int report(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err);

}  // namespace oe::admin
