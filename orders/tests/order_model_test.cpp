// A random clerk on the Order form, held against a small model of what the shop must hold.
//
// RapidCheck draws sequences of clerk moves (a part typed, chosen from the list or picked in the
// Parts browser, or cancelled there; Ordered and Shipped typed in range, above the stock, above
// Ordered, blank; Yes or No to the backorder question; Esc; Up, Down, Insert, Ctrl+Delete; OK;
// Take Order with Yes, No or Cancel to leaving the order; a second clerk changing a part's stock;
// on the server, the clerk's connection ended by the server) and plays each on the real forms
// through the scripted desk, on a fresh shop of each store kind. The model below is written
// plainly from the rules of a line and of processing, and shares no code with the forms.
//
// The model knows only what a clerk sees and what the store holds. Where the rules leave the form
// a choice the clerk cannot see beforehand (which of the stocks a part had since the line got it
// a quantity is checked against, when the clerk is told of a lost connection), the model holds
// every shop the rules allow, and each move keeps those that show what the form showed: the boxes
// and questions of the move and the line on the form. After every processing, and at the end,
// the store must be one of them.
//
// A failing sequence is printed with its seed and its moves, shrunk. The CI run is bounded; a
// longer one, on sequences of its own: RC_PARAMS="max_success=2000" (RapidCheck's own settings:
// seed, size, reproduce).

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/tcursor.h"
#include "orders_fixture.h"
#include "runtime/failure.h"
#include "runtime/value.h"
#include "store_fixture.h"

namespace oe::orders::testing {
namespace {

using engine::TCursor;
using engine::Value;

constexpr int kParts = 3;
constexpr double kRate = 0.05;

// ---- the model

// To the cent, halves up, as the amount reads in decimals (0.035 is a half, though its double is
// a shade below). Amounts here stay small and positive.
double cents(double amount) { return std::floor(amount * 100 + 0.5 + 1e-7) / 100; }

struct MPart {
  std::vector<double> onHand;  // every stock the part had on hand, the current one last
  double backOrd = 0, minOrd = 1, price = 0;
  std::string no, desc;  // its number and description
  double now() const { return onHand.back(); }
  void set(double v) {
    if (v != now()) onHand.push_back(v);
  }
  bool operator==(const MPart&) const = default;
};
struct MLine {
  int item = 0;
  int part = -1;  // index into the parts, -1: no part
  double ordered = 0, shipped = 0;
  // The oldest of its part's stocks (an index into MPart::onHand) a check of this line may use:
  // the one the part had when the line got it, or a later one the form checked against since.
  std::size_t since = 0;
  bool operator==(const MLine&) const = default;
};
struct MOrder {
  double no = 0;
  std::vector<MLine> lines;
  bool cut = false;  // the clerk was told of a lost connection while at it
  bool operator==(const MOrder&) const = default;
};

// A stock a quantity check may use: its value, as much as can ship, and where it stands in the
// part's stocks.
struct Stock {
  double value = 0;
  std::size_t at = 0;
};

// One shop the rules allow.
struct Model {
  bool server = false;  // the store is a server's (its connection can be cut)
  std::array<MPart, kParts> parts;
  double commission = 0;
  double nextOrderNo = 0;
  MOrder order;                   // the order on the form
  int current = -1;               // its current line (index), -1: none
  std::vector<MOrder> processed;  // processed since the start, with their lines as processed
  std::vector<MOrder> pending;    // left unprocessed
  bool lossUntold = false;        // the connection was cut, and the clerk not told yet
  bool operator==(const Model&) const = default;

  MLine* line() { return current < 0 ? nullptr : &order.lines[static_cast<std::size_t>(current)]; }
  const MLine* line() const { return current < 0 ? nullptr : &order.lines[static_cast<std::size_t>(current)]; }
  MPart& part(int p) { return parts[static_cast<std::size_t>(p)]; }
  const MPart& part(int p) const { return parts[static_cast<std::size_t>(p)]; }
  // What a line may ship of its part now: nothing of a stock below zero, nothing without a part.
  double stock(int p) const { return p < 0 ? 0 : std::max(0.0, part(p).now()); }
  // The stocks the current line's check may use, oldest first, one of each value (the oldest
  // place it had): the part's stock when the line got it or any it had since, never one older
  // than a check of the line used before.
  std::vector<Stock> lineStocks() const {
    const MLine& l = *line();
    if (l.part < 0) return {{0, 0}};
    std::vector<Stock> out;
    const std::vector<double>& had = part(l.part).onHand;
    for (std::size_t i = l.since; i < had.size(); ++i) {
      const double v = std::max(0.0, had[i]);
      if (std::none_of(out.begin(), out.end(), [v](const Stock& s) { return s.value == v; })) out.push_back({v, i});
    }
    return out;
  }
  double total(const MLine& l) const { return l.part < 0 ? 0 : cents(l.shipped * part(l.part).price); }
  void newLine() {
    int item = 0;
    for (const MLine& l : order.lines) item = std::max(item, l.item);
    order.lines.push_back({item + 1});
    current = static_cast<int>(order.lines.size()) - 1;
  }
  // Whether setting part `to` on the current line asks the backorder question.
  bool asksForPart(int to) const {
    const MLine* l = line();
    return l && to != l->part && to >= 0 && l->ordered > stock(to);
  }
  // The current line gets part `to` (none: -1); its quantity is checked against that part's
  // stock as it stands now.
  void setPart(int to, bool yes) {
    MLine& l = *line();
    if (to == l.part) return;
    const bool asks = asksForPart(to);
    l.part = to;
    l.since = to < 0 ? 0 : part(to).onHand.size() - 1;
    if (l.ordered <= 0) return;
    if (to < 0) {
      l.shipped = 0;
    } else if (!asks) {
      l.shipped = l.ordered;
    } else if (yes) {
      l.shipped = stock(to);
    } else {
      l.ordered = l.shipped = stock(to);
    }
  }
  void process() {
    double sale = 0;
    for (const MLine& l : order.lines) {
      if (l.part < 0) continue;
      MPart& p = part(l.part);
      p.set(p.now() - l.shipped);
      if (l.ordered > l.shipped) p.backOrd += std::max(p.minOrd, l.ordered - l.shipped);
      sale += total(l);
    }
    commission = cents(commission + cents(kRate * cents(sale)));
    processed.push_back(order);
  }
  // A line that names no part and no quantity is removed when the clerk leaves it (index `left`).
  void leftLine(int left) {
    if (left < 0 || left == current) return;
    const MLine& l = order.lines[static_cast<std::size_t>(left)];
    if (l.part >= 0 || l.ordered != 0 || l.shipped != 0) return;
    order.lines.erase(order.lines.begin() + left);
    if (current > left) --current;
  }
  // OK and leaving the order remove the current line when it is blank.
  void dropBlankCurrent() {
    const MLine* l = line();
    if (!l || l->part >= 0 || l->ordered != 0 || l->shipped != 0) return;
    order.lines.erase(order.lines.begin() + current);
    current = std::min(current, static_cast<int>(order.lines.size()) - 1);
  }
  // Processing stops at a line that names no part (the clerk is told to correct it): sequences
  // process only orders whose lines all name one.
  bool processable() const {
    Model left = *this;
    left.dropBlankCurrent();
    return std::all_of(left.order.lines.begin(), left.order.lines.end(), [](const MLine& l) { return l.part >= 0; });
  }
  void startOrder() {
    order = {nextOrderNo++, {}};
    current = -1;
  }
};

// A shop a move may leave, with the boxes and backorder questions the clerk is shown on the way,
// as "title|text".
struct Outcome {
  Model m;
  std::vector<std::string> boxes;
};

std::string num(double v) { return runtime::string(Value(v)); }

std::string backorderQuestion(double stock) {
  return "Parts|Quantity exceeds supply.  We have " + num(stock) + " units available.  Confirm backorder?";
}
std::string refusal(const std::string& text) { return std::string(runtime::kFailureTitle) + "|" + text; }
// A box that tells the clerk the connection to the server was lost.
bool tellsOfLoss(const std::string& box) {
  return box.find("connection to ") != std::string::npos && box.find(" was lost") != std::string::npos;
}

// ---- the shop and the clerk

// What the clerk sees after a move: the order number, the current line, and the boxes shown and
// backorder questions asked during the move (the other questions are answered by the script).
struct Look {
  double orderNo = 0;
  bool line = false;
  double item = 0;
  std::string partNo;
  double ordered = 0, shipped = 0, total = 0;
  std::vector<std::string> boxes;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
  os << "order " << l.orderNo;
  if (l.line)
    os << ", line " << l.item << ": part '" << l.partNo << "', ordered " << l.ordered << ", shipped " << l.shipped
       << ", total " << l.total;
  else
    os << ", no line";
  for (const std::string& b : l.boxes) os << "; box \"" << b << "\"";
  return os;
}

struct Sut {
  Shop& shop;
  ClerkAt& clerk;
  std::vector<std::string> parts;
  std::string cust, empId;
  std::vector<Model> allowed;  // the shops the rules allow after the moves so far
  double orderNo = 0;          // the order the form showed after the last move
  bool lossOnOrder = false;    // the clerk was told of a lost connection on that order
};

// What the form shows. Showing it reads the form's records: a read that finds the connection
// lost tells the clerk so (as the window's frames do), and the next read connects again.
Look seen(Sut& s) {
  ClerkAt& a = s.clerk;
  Look l;
  for (const auto& b : a.desk().boxes())
    if (b.kind != runtime::ScriptedDesk::Box::Kind::Question || b.title == "Parts" || b.title == "Delete")
      l.boxes.push_back(b.title + "|" + b.text);
  for (int reads = 0;; ++reads) {
    try {
      l.orderNo = a.orderNo();
      l.line = !a.at("PartsOrd.LineItem").isBlank();
      if (l.line) {
        l.item = a.at("PartsOrd.LineItem").value().asNumber();
        l.partNo = a.at("PartsOrd.PartNo").value().asString();
        l.ordered = a.at("PartsOrd.Ordered").value().asNumber();
        l.shipped = a.at("PartsOrd.Shipped").value().asNumber();
        l.total = a.at("PartsOrd.Total").value().asNumber();
      }
      return l;
    } catch (const engine::Error& e) {
      if (e.code() != engine::ErrorCode::ConnectionLost || reads > 0) throw;
      l.boxes.push_back(std::string("Order Form|") + e.what());
    }
  }
}

Look expected(const Outcome& o, const Sut& s) {
  Look l;
  l.orderNo = o.m.order.no;
  if (const MLine* ml = o.m.line()) {
    l.line = true;
    l.item = ml->item;
    l.partNo = ml->part < 0 ? std::string() : s.parts[static_cast<std::size_t>(ml->part)];
    l.ordered = ml->ordered;
    l.shipped = ml->shipped;
    l.total = o.m.total(*ml);
  }
  l.boxes = o.boxes;
  return l;
}

// The shops `o` (a move's outcome from `before`) allows, shown what the clerk saw. A clerk not
// yet told of a lost connection may be told now, once: the move then either went through or did
// not (the questions it asked up to the loss are shown), and what the clerk typed is kept.
std::vector<Model> showing(const Outcome& o, const Model& before, const Look& look, const Sut& s) {
  const Look want = expected(o, s);
  if (want == look) return {o.m};
  if (!o.m.lossUntold) return {};
  Look told = look;
  const auto loss = std::find_if(told.boxes.begin(), told.boxes.end(), tellsOfLoss);
  if (loss == told.boxes.end()) return {};
  told.boxes.erase(loss);
  std::vector<Model> out;
  if (want == told) out.push_back(o.m);
  Outcome undone{before, told.boxes};
  const bool askedSoFar =
      told.boxes.size() <= o.boxes.size() && std::equal(told.boxes.begin(), told.boxes.end(), o.boxes.begin());
  if (askedSoFar && expected(undone, s) == told && !(want == told && before == o.m)) out.push_back(before);
  for (Model& m : out) {
    m.lossUntold = false;
    m.order.cut = true;
  }
  return out;
}

// What the store holds of the parts, the commission and some orders' lines.
struct Stored {
  std::array<PartRow, kParts> parts;
  double commission = 0;
  std::map<double, std::pair<bool, std::vector<LineRow>>> orders;  // processed?, lines
};

Stored readStore(Sut& s, const std::vector<Model>& shops) {
  Stored st;
  for (int p = 0; p < kParts; ++p)
    st.parts[static_cast<std::size_t>(p)] = s.shop.part(s.parts[static_cast<std::size_t>(p)]);
  st.commission = s.shop.commission(s.empId);
  for (const Model& m : shops)
    for (const auto* list : {&m.processed, &m.pending})
      for (const MOrder& o : *list)
        if (!st.orders.count(o.no))
          st.orders[o.no] = {!s.shop.orderField(o.no, "Processed").isBlank(), s.shop.lines(o.no)};
  return st;
}

// How the store differs from shop `m`, or nothing when it holds what `m` says.
std::string storeDiffers(const Model& m, const Stored& st, const Sut& s) {
  std::ostringstream why;
  for (int p = 0; p < kParts; ++p) {
    const PartRow& row = st.parts[static_cast<std::size_t>(p)];
    const MPart& mp = m.part(p);
    if (row.onHand != mp.now() || row.backOrd != mp.backOrd)
      why << "part " << s.parts[static_cast<std::size_t>(p)] << ": OnHand " << row.onHand << ", BackOrd " << row.backOrd
          << " stored, " << mp.now() << " and " << mp.backOrd << " expected; ";
  }
  if (st.commission != m.commission)
    why << "commission " << st.commission << " stored, " << m.commission << " expected; ";
  auto lines = [&](const MOrder& o, bool processed) {
    const auto& [isProcessed, stored] = st.orders.at(o.no);
    if (isProcessed != processed) why << "order " << o.no << (processed ? " not" : "") << " processed; ";
    // A blank line (no part, no quantity) left stored by a lost connection carries nothing:
    // processing removes it. Elsewhere it is removed when the clerk leaves it.
    std::vector<LineRow> rows;
    for (const LineRow& r : stored)
      if (processed || !o.cut || !r.partNo.empty() || r.ordered != 0 || r.shipped != 0) rows.push_back(r);
    if (rows.size() != o.lines.size()) {
      why << "order " << o.no << ": " << rows.size() << " lines stored, " << o.lines.size() << " expected; ";
      return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const MLine& l = o.lines[i];
      const std::string partNo = l.part < 0 ? std::string() : s.parts[static_cast<std::size_t>(l.part)];
      if (rows[i].lineItem != l.item || rows[i].partNo != partNo || rows[i].ordered != l.ordered ||
          rows[i].shipped != l.shipped || rows[i].total != m.total(l))
        why << "order " << o.no << " line " << rows[i].lineItem << ": '" << rows[i].partNo << "' " << rows[i].ordered
            << "/" << rows[i].shipped << " $" << rows[i].total << " stored, line " << l.item << " '" << partNo << "' "
            << l.ordered << "/" << l.shipped << " $" << m.total(l) << " expected; ";
    }
  };
  for (const MOrder& o : m.processed) lines(o, true);
  for (const MOrder& o : m.pending) lines(o, false);
  return why.str();
}

// Keeps the shops whose store is the one stored; fails, saying how, when none is.
void storeIsAnAllowedShop(Sut& s) {
  const Stored st = readStore(s, s.allowed);
  std::vector<Model> kept;
  std::string why;
  for (const Model& m : s.allowed) {
    const std::string differs = storeDiffers(m, st, s);
    if (differs.empty())
      kept.push_back(m);
    else if (why.empty())
      why = differs;
  }
  if (kept.empty()) RC_FAIL("the store is none of the " + std::to_string(s.allowed.size()) + " shops allowed: " + why);
  s.allowed = std::move(kept);
}

using Cmd = rc::state::Command<Model, Sut>;

// A step of the clerk's that a lost connection may cut short: told so, the clerk makes it again
// (the questions it did not get to are not asked).
void again(Sut& s, const std::function<void()>& step) {
  const auto losses = [&s] {
    const std::vector<std::string> shown = s.clerk.messages();
    return std::count_if(shown.begin(), shown.end(), tellsOfLoss);
  };
  const auto before = losses();
  step();
  if (losses() == before) return;
  s.clerk.desk().forgetAnswers();
  step();
}

bool yesOrNo() { return *rc::gen::arbitrary<bool>(); }

// A clerk's move. `outcomes` are the shops the rules allow after it from shop `m`, the first the
// one the sequence is drawn on; `rep` is the shop the sequence was drawn on (what the clerk
// types is chosen there). `keys` plays the move on the forms.
struct Move : Cmd {
  virtual bool allowedOn(const Model&) const { return true; }
  virtual std::vector<Outcome> outcomes(const Model& m, const Model& /*rep*/) const { return {{m, {}}}; }
  virtual void keys(const Model& rep, Sut& s) const = 0;
  // The answer to a backorder question during the move.
  virtual bool backorder() const { return false; }
  // Whether the move ends with the store to be held against the model.
  virtual bool storeAfter(const Model&) const { return false; }

  void checkPreconditions(const Model& m) const override { RC_PRE(allowedOn(m)); }
  void apply(Model& m) const override { m = outcomes(m, m).front().m; }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    a.desk().answerAlways("Parts", backorder() ? "Yes" : "No");
    a.desk().answerAlways("Delete", "No");
    keys(m, s);
    // A move cut short by a lost connection may not get to the questions it would ask.
    const std::vector<std::string> shown = a.messages();
    if (std::any_of(shown.begin(), shown.end(), tellsOfLoss)) {
      a.desk().forgetAnswers();
      // A text whose commit the loss cut short stays in its field: the clerk commits it again,
      // and gives a refused one its stored value back.
      for (const char* path : {"PartsOrd.PartNo", "PartsOrd.Ordered", "PartsOrd.Shipped"}) {
        const std::optional<std::string> typed = a.at(path).editText();
        if (!typed) continue;
        again(s, [&] { a.enter(path, *typed); });
        if (a.at(path).editText()) a.keyIn(path, "Escape");
      }
    }
    RC_ASSERT(a.desk().pendingAnswers() == 0u);
    RC_ASSERT(a.desk().pendingSteps() == 0u);
    const Look look = seen(s);
    if (look.orderNo != s.orderNo) s.lossOnOrder = false;
    s.lossOnOrder = s.lossOnOrder || std::any_of(look.boxes.begin(), look.boxes.end(), tellsOfLoss);
    s.orderNo = look.orderNo;
    a.desk().clearBoxes();
    std::vector<Model> next;
    std::string why;
    bool applies = false;
    for (const Model& w : s.allowed) {
      if (!allowedOn(w)) continue;
      applies = true;
      for (const Outcome& o : outcomes(w, m)) {
        const std::vector<Model> kept = showing(o, w, look, s);
        for (const Model& k : kept)
          if (std::find(next.begin(), next.end(), k) == next.end()) next.push_back(k);
        if (kept.empty() && why.empty()) {
          std::ostringstream os;
          os << expected(o, s);
          why = os.str();
        }
      }
    }
    // The shop turned out, by what the clerk saw, one on which the move cannot be made.
    if (!applies) RC_DISCARD("the move does not apply to the shop as the clerk saw it");
    if (next.empty()) {
      std::ostringstream os;
      os << "the form shows " << look << "; the model allows, for one: " << why;
      RC_FAIL(os.str());
    }
    s.allowed = std::move(next);
    if (storeAfter(m)) storeIsAnAllowedShop(s);
  }
};

// A part typed into PartNo (a part of the shop, or one that is not: refused, then Esc).
struct TypePart : Move {
  int part = *rc::gen::inRange(-1, kParts);  // -1: a number that is no part
  bool yes = yesOrNo();
  bool backorder() const override { return yes; }
  bool allowedOn(const Model& m) const override { return part >= 0 || m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    if (part < 0) {
      o.boxes.push_back(
          refusal("'99999' is not a PartNo of PARTS. Type one that is, or press Ctrl+Space to choose from the list."));
      return {o};
    }
    if (!o.m.line()) o.m.newLine();
    if (o.m.asksForPart(part)) o.boxes.push_back(backorderQuestion(o.m.stock(part)));
    o.m.setPart(part, yes);
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    ClerkAt& a = s.clerk;
    if (part < 0) {
      a.enter("PartsOrd.PartNo", "99999");
      a.keyIn("PartsOrd.PartNo", "Escape");
    } else {
      a.enter("PartsOrd.PartNo", s.parts[static_cast<std::size_t>(part)]);
    }
  }
  void show(std::ostream& os) const override { os << "TypePart(" << part << (yes ? ", Yes" : ", No") << ")"; }
};

// A part chosen from the list (Ctrl+Space), where a cancel changes nothing, or picked in the Parts
// browser (Locate Part), where Cancel empties the line's part.
struct ChoosePart : Move {
  bool browser = yesOrNo();
  int part = *rc::gen::inRange(-1, kParts);  // -1: cancelled
  bool yes = yesOrNo();
  // While the Parts browser waits, the clerk clicks back into the order and types a part, Tab and
  // a quantity there: the waiting form takes none of it.
  bool typesMeanwhile = yesOrNo();
  bool backorder() const override { return yes; }
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    if (part >= 0 || browser) {
      if (o.m.asksForPart(part)) o.boxes.push_back(backorderQuestion(o.m.stock(part)));
      o.m.setPart(part, yes);
    }
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    ClerkAt& a = s.clerk;
    if (browser) {
      if (typesMeanwhile)
        a.desk().whileWaiting([&a, &s] {
          a.rt().activate(a.orders());
          a.rt().focus(a.at("PartsOrd.PartNo"));
          a.rt().editText(a.at("PartsOrd.PartNo"), s.parts[0]);
          a.rt().key("Tab");
          a.rt().type("2");
        });
      a.pickWhileWaiting(part < 0 ? std::string() : s.parts[static_cast<std::size_t>(part)]);
      a.rt().focus(a.at("PartsOrd.PartNo"));  // from the line's part; the cursor goes on to Ordered
      a.click("visbox.btnLocate1");
    } else {
      a.desk().pick(part < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(part)));
      a.keyIn("PartsOrd.PartNo", "Ctrl+Space");
      a.rt().focus(a.at("visbox.ordTotal"));
    }
  }
  void show(std::ostream& os) const override {
    os << (browser ? "PickPart(" : "LookUpPart(") << part << (yes ? ", Yes" : ", No")
       << (browser && typesMeanwhile ? ", typing into the order meanwhile" : "") << ")";
  }
};

// What a quantity field is given: a number relative to the line, or text that is no quantity.
enum class Qty { InStock, AboveStock, AboveOrdered, Zero, Blank, NotANumber };
std::ostream& operator<<(std::ostream& os, Qty q) {
  const char* names[] = {"InStock", "AboveStock", "AboveOrdered", "Zero", "Blank", "NotANumber"};
  return os << names[static_cast<int>(q)];
}
Qty anyQty() {
  return *rc::gen::element(Qty::InStock, Qty::AboveStock, Qty::AboveOrdered, Qty::Zero, Qty::Blank, Qty::NotANumber);
}

// The text typed for `q` on the current line of `rep`, `pick` choosing within the range; the
// stock is the oldest one the line's check may use.
std::string qtyText(const Model& rep, Qty q, int pick) {
  const MLine& l = *rep.line();
  const double stock = rep.lineStocks().front().value;
  switch (q) {
    case Qty::InStock: return num(std::floor(stock * (pick % 101) / 100.0));
    // Above the stock, and within what the line orders when it orders more than the stock (the
    // quantities that only the stock refuses).
    case Qty::AboveStock: return num(stock + 1 + pick % (l.ordered > stock ? static_cast<int>(l.ordered - stock) : 20));
    case Qty::AboveOrdered: return num(l.ordered + 1 + pick % 5);
    case Qty::Zero: return "0";
    case Qty::Blank: return "";
    case Qty::NotANumber: return "12a";
  }
  return "";
}

// The whole number `text` is, nullopt for what is not one.
std::optional<double> quantity(const std::string& text) {
  if (text.empty() || text == "12a") return std::nullopt;
  return std::stod(text);
}

struct TypeOrdered : Move {
  Qty q = anyQty();
  int pick = *rc::gen::inRange(0, 1000);
  bool yes = yesOrNo();
  bool backorder() const override { return yes; }
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model& rep) const override {
    const std::string text = qtyText(rep, q, pick);
    const std::optional<double> v = quantity(text);
    const MLine& l = *m.line();
    if (text == num(l.ordered)) return {{m, {}}};  // the same quantity again changes nothing
    // Not a whole number, or units of no part: 0 (the clerk is told on the status line).
    if (!v || (l.part < 0 && *v > 0)) {
      Outcome o{m, {}};
      o.m.line()->ordered = o.m.line()->shipped = 0;
      return {o};
    }
    std::vector<Outcome> out;
    for (const Stock& stock : m.lineStocks()) {
      Outcome o{m, {}};
      MLine& ol = *o.m.line();
      if (ol.part >= 0) ol.since = stock.at;
      if (*v <= stock.value) {
        ol.ordered = ol.shipped = *v;
      } else {
        o.boxes.push_back(backorderQuestion(stock.value));
        ol.ordered = yes ? *v : stock.value;
        ol.shipped = stock.value;
      }
      out.push_back(o);
    }
    return out;
  }
  void keys(const Model& rep, Sut& s) const override { s.clerk.enter("PartsOrd.Ordered", qtyText(rep, q, pick)); }
  void show(std::ostream& os) const override {
    os << "TypeOrdered(" << q << ", " << pick << (yes ? ", Yes" : ", No") << ")";
  }
};

struct TypeShipped : Move {
  Qty q = anyQty();
  int pick = *rc::gen::inRange(0, 1000);
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model& rep) const override {
    const MLine& l = *m.line();
    const std::string text = qtyText(rep, q, pick);
    const std::optional<double> v = quantity(text);
    // Not a whole number: refused on the status line; the same quantity again changes nothing.
    if (!v || text == num(l.shipped)) return {{m, {}}};
    std::vector<Outcome> out;
    for (const Stock& stock : m.lineStocks()) {
      Outcome o{m, {}};
      MLine& ol = *o.m.line();
      if (ol.part >= 0) ol.since = stock.at;
      if (*v > stock.value && stock.value < l.ordered)
        o.boxes.push_back(refusal("We have " + num(stock.value) + " units available."));
      else if (*v > l.ordered)
        o.boxes.push_back(refusal("Shipped cannot be more than the " + num(l.ordered) + " units ordered."));
      else
        ol.shipped = *v;
      out.push_back(o);
    }
    return out;
  }
  void keys(const Model& rep, Sut& s) const override {
    ClerkAt& a = s.clerk;
    const std::size_t before = a.messages().size();
    a.enter("PartsOrd.Shipped", qtyText(rep, q, pick));
    // Refused, the text stays in the field: the clerk gives it its stored value back.
    const std::vector<std::string> shown = a.messages();
    if (std::any_of(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end(),
                    [](const std::string& b) { return !tellsOfLoss(b); }))
      a.keyIn("PartsOrd.Shipped", "Escape");
  }
  void show(std::ostream& os) const override { os << "TypeShipped(" << q << ", " << pick << ")"; }
};

// Another part typed into PartNo, then Esc: the line stays as it was.
struct TypeThenEsc : Move {
  int part = *rc::gen::inRange(0, kParts);
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  void keys(const Model&, Sut& s) const override {
    ClerkAt& a = s.clerk;
    a.rt().focus(a.at("PartsOrd.PartNo"));
    a.rt().editText(a.at("PartsOrd.PartNo"), s.parts[static_cast<std::size_t>(part)] + "7");
    a.rt().key("Escape");
  }
  void show(std::ostream& os) const override { os << "TypeThenEsc(" << part << ")"; }
};

// Up or Down in the grid; Down from the last line starts a new one.
struct UpDown : Move {
  bool down = yesOrNo();
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    const int left = o.m.current;
    if (!down) {
      o.m.current = std::max(0, o.m.current - 1);
    } else if (o.m.current + 1 < static_cast<int>(o.m.order.lines.size())) {
      ++o.m.current;
    } else {
      o.m.newLine();
    }
    o.m.leftLine(left);
    return {o};
  }
  void keys(const Model&, Sut& s) const override { s.clerk.keyIn("PartsOrd.Ordered", down ? "Down" : "Up"); }
  void show(std::ostream& os) const override { os << (down ? "Down" : "Up"); }
};

struct Insert : Move {
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    const int left = o.m.current;
    o.m.newLine();
    o.m.leftLine(left);
    return {o};
  }
  void keys(const Model&, Sut& s) const override { s.clerk.keyIn("PartsOrd.PartNo", "Insert"); }
  void show(std::ostream& os) const override { os << "Insert"; }
};

// Ctrl+Delete on the current line, answered Yes or No.
struct Delete : Move {
  bool yes = yesOrNo();
  bool allowedOn(const Model& m) const override { return m.current >= 0; }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    const MLine& l = *m.line();
    const std::string what = l.part < 0 ? "" : " (" + m.part(l.part).no + " " + m.part(l.part).desc + ")";
    Outcome asked{m, {"Delete|Delete line " + std::to_string(l.item) + what + "?"}}, gone{m, {}};
    for (Model* w : {&asked.m, &gone.m}) {
      if (w == &asked.m && !yes) continue;
      w->order.lines.erase(w->order.lines.begin() + w->current);
      w->current = std::min(w->current, static_cast<int>(w->order.lines.size()) - 1);
    }
    // A blank line, which holds nothing to lose, may go without the question.
    if (l.part < 0 && l.ordered == 0 && l.shipped == 0) return {asked, gone};
    return {asked};
  }
  void keys(const Model&, Sut& s) const override {
    s.clerk.desk().answerAlways("Delete", yes ? "Yes" : "No");
    s.clerk.keyIn("PartsOrd.PartNo", "Ctrl+Delete");
  }
  void show(std::ostream& os) const override { os << "Delete(" << (yes ? "Yes" : "No") << ")"; }
};

// OK, answered Yes or No; after a processing the clerk takes the next order.
struct Ok : Move {
  bool yes = yesOrNo();
  bool allowedOn(const Model& m) const override { return !yes || m.processable(); }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    o.m.dropBlankCurrent();  // OK stores the line first, and leaves it when blank, Yes or No
    if (yes) {
      o.m.process();
      o.m.startOrder();
    }
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    again(s, [&] { s.clerk.process(yes ? "Yes" : "No"); });
    if (yes) again(s, [&] { s.clerk.startOrder(s.cust); });
  }
  bool storeAfter(const Model&) const override { return yes; }
  void show(std::ostream& os) const override { os << "Ok(" << (yes ? "Yes" : "No") << ")"; }
};

// Take Order for the customer again: an order with lines is asked about (Yes processes it, No
// leaves it pending, Cancel stays on it); one without lines is removed.
struct TakeOrder : Move {
  int answer = *rc::gen::inRange(0, 3);  // Yes, No, Cancel
  static bool asks(const Model& m) {
    Model left = m;
    left.dropBlankCurrent();
    return !left.order.lines.empty();
  }
  bool allowedOn(const Model& m) const override { return answer != 0 || m.processable(); }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    o.m.dropBlankCurrent();
    if (o.m.order.lines.empty()) {
      o.m.startOrder();
    } else if (answer != 2) {
      if (answer == 0)
        o.m.process();
      else
        o.m.pending.push_back(o.m.order);
      o.m.startOrder();
    }
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    const char* answers[] = {"Yes", "No", "Cancel"};
    const double onForm = s.orderNo;
    // Whether the order on the form has lines, as the shops allowed so far say (a move the loss
    // of the connection undid may have left it other than the sequence was drawn on).
    const Model& rep = s.allowed.front();
    again(s, [&] {
      if (asks(rep)) s.clerk.expectLeaveQuestion(onForm, answers[answer]);
      s.clerk.startOrder(s.cust);
    });
    // An order without lines is removed; one a lost connection kept is left to finish-orders.
    const std::vector<std::string> shown = s.clerk.messages();
    if (!asks(rep) && !s.lossOnOrder && std::none_of(shown.begin(), shown.end(), tellsOfLoss))
      RC_ASSERT(!s.shop.orderExists(onForm));
  }
  bool storeAfter(const Model&) const override { return true; }
  void show(std::ostream& os) const override {
    const char* answers[] = {"Yes", "No", "Cancel"};
    os << "TakeOrder(" << answers[answer] << ")";
  }
};

// A second clerk sets a part's stock on hand.
struct OtherClerkSetsStock : Move {
  int part = *rc::gen::inRange(0, kParts);
  int onHand = *rc::gen::inRange(-3, 30);
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    o.m.part(part).set(onHand);
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    engine::Session other(s.shop.store());
    TCursor p(other, "Parts");
    p.edit();
    RC_ASSERT(p.qlocate(Value(s.parts[static_cast<std::size_t>(part)])));
    RC_ASSERT(p.lockRecord());
    p.setField("OnHand", Value(onHand));
    RC_ASSERT(p.unlockRecord());
  }
  void show(std::ostream& os) const override { os << "OtherClerkSetsStock(" << part << ", " << onHand << ")"; }
};

// The server ends the clerk's connection, as a restart or a cut link does, and the clerk leaves
// edit mode and takes it up again (F9, F9), which stores what was typed: the clerk is told once;
// what the clerk typed is kept, stored on the new connection, and still on the form.
struct ConnectionCut : Move {
  bool allowedOn(const Model& m) const override {
    const MLine* l = m.line();
    return m.server && !m.lossUntold && l && (l->part >= 0 || l->ordered != 0 || l->shipped != 0);
  }
  std::vector<Outcome> outcomes(const Model& m, const Model&) const override {
    Outcome o{m, {}};
    o.m.lossUntold = true;
    return {o};
  }
  void keys(const Model&, Sut& s) const override {
    // Every session of the shop's database but this one is the clerk's; each has ended when this
    // returns.
    const std::string why = engine::testing::serverExec(
        s.shop.config().server,
        "DO $$ DECLARE p int; BEGIN FOR p IN SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid() AND backend_type = 'client backend' LOOP IF NOT pg_terminate_backend(p, 60000) "
        "THEN RAISE EXCEPTION 'session % did not end', p; END IF; END LOOP; END $$");
    if (!why.empty()) RC_FAIL("the clerk's connection was not ended: " + why);
    ClerkAt& a = s.clerk;
    a.keyIn("PartsOrd.PartNo", "F9");
    if (a.orders().editing()) a.keyIn("PartsOrd.PartNo", "F9");  // refused: the clerk tries again
    RC_ASSERT(!a.orders().editing());
    a.keyIn("PartsOrd.PartNo", "F9");
    RC_ASSERT(a.orders().editing());
  }
  void show(std::ostream& os) const override { os << "ConnectionCut"; }
};

// One sequence on a fresh shop of `kind`.
void aSequence(Kind kind) {
  Shop shop(kind, kShopSize);
  RC_ASSERT(shop.ok());
  std::string empId;
  const std::string cust = shop.customerWithRep(&empId);
  shop.setRep(empId, 0, kRate);
  Model m;
  m.server = kind == Kind::Postgres;
  const std::vector<std::string> parts = shop.partNos(kParts);
  std::vector<std::string> descs;
  {
    engine::Session s(shop.store());
    TCursor p(s, "Parts");
    for (const std::string& no : parts) {
      RC_ASSERT(p.qlocate(Value(no)));
      descs.push_back(p.field("PartDesc").asString());
    }
  }
  for (int i = 0; i < kParts; ++i) {
    MPart& p = m.part(i);
    p.onHand = {static_cast<double>(*rc::gen::inRange(0, 25))};
    p.minOrd = *rc::gen::element(1.0, 5.0, 20.0);
    p.price = *rc::gen::element(2.0, 12.5, 0.35);
    p.no = parts[static_cast<std::size_t>(i)];
    p.desc = descs[static_cast<std::size_t>(i)];
    shop.setPart(parts[static_cast<std::size_t>(i)], {p.now(), 0, p.minOrd, p.price});
  }
  m.nextOrderNo = static_cast<double>(shop.counter(Counter::Order));
  ClerkAt clerk(shop);
  clerk.desk().answerAlways("Order Form", "No");  // Take Order's offer of an order left pending
  clerk.openOrders();
  clerk.startOrder(cust);
  m.startOrder();
  Sut sut{shop, clerk, parts, cust, empId, {m}, m.order.no};
  RC_ASSERT(clerk.messages().empty());
  RC_ASSERT(clerk.orderNo() == m.order.no);
  clerk.desk().clearBoxes();

  rc::state::check(m, sut,
                   // The moves that fill a line are listed twice: drawn twice as often.
                   rc::state::gen::execOneOfWithArgs<TypePart, TypePart, ChoosePart, ChoosePart, TypeOrdered,
                                                     TypeOrdered, TypeShipped, TypeShipped, TypeThenEsc, UpDown, Insert,
                                                     Delete, Ok, TakeOrder, OtherClerkSetsStock, ConnectionCut>());
  // At the end the clerk leaves edit mode (F9), and the form stores what it holds (a clerk not
  // told of a lost connection yet is told now); the store is the model's, the order on the form
  // with it.
  RC_ASSERT(clerk.orders().editing());
  clerk.keyIn("PartsOrd.PartNo", "F9");
  if (clerk.orders().editing()) clerk.keyIn("PartsOrd.PartNo", "F9");  // refused: the clerk tries again
  std::vector<std::string> shown = clerk.messages();
  if (clerk.orders().editing()) {
    std::string said;
    for (const std::string& b : shown) said += " \"" + b + "\"";
    RC_FAIL("F9 twice leaves the form in edit mode; it said" + said);
  }
  const auto loss = std::find_if(shown.begin(), shown.end(), tellsOfLoss);
  const bool untold = std::any_of(sut.allowed.begin(), sut.allowed.end(), [](const Model& w) { return w.lossUntold; });
  if (loss != shown.end() && untold) shown.erase(loss);
  RC_ASSERT(shown.empty());
  // A blank line, which carries nothing, may be left out.
  std::vector<Model> ended;
  for (const Model& w : sut.allowed) {
    Model stored = w, blankLeft = w;
    stored.pending.push_back(stored.order);
    blankLeft.dropBlankCurrent();
    blankLeft.pending.push_back(blankLeft.order);
    ended.push_back(stored);
    if (!(blankLeft == stored)) ended.push_back(blankLeft);
  }
  sut.allowed = ended;
  storeIsAnAllowedShop(sut);
}

class OrderModelTest : public ::testing::TestWithParam<Kind> {};

TEST_P(OrderModelTest, ARandomClerkLeavesTheStoreAsTheModelSays) {
  // The CI run's bounds and seed, unless the caller gave RapidCheck's own settings: the suite runs
  // the same sequences every time, so that it fails for a change and never at random; other
  // sequences are explored with RC_PARAMS (say "max_success=2000", which draws a seed of its own).
  ::setenv("RC_PARAMS", "max_success=150 max_size=40 seed=20270103", 0);
  {
    Shop probe(GetParam(), kShopSize);
    if (!probe.ok()) GTEST_SKIP() << probe.whyNot();
  }
  EXPECT_TRUE(rc::check("the store equals the model", [&] { aSequence(GetParam()); }));
}

INSTANTIATE_TEST_SUITE_P(Stores, OrderModelTest, ::testing::ValuesIn(engine::testing::storeKinds()),
                         engine::testing::kindName);

}  // namespace
}  // namespace oe::orders::testing
