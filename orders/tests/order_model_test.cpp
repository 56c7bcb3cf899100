// A random clerk on the Order form, held against a small model of what the shop must hold.
//
// RapidCheck draws sequences of clerk moves (a part typed, chosen from the list or picked in the
// Parts browser, or cancelled there; Ordered and Shipped typed in range, above the stock, above
// Ordered, blank; Yes or No to the backorder question; Esc; Up, Down, Insert, Ctrl+Delete; OK;
// Take Order with Yes, No or Cancel to leaving the order; a second clerk changing a part's stock)
// and plays each on the real forms through the scripted desk, on a fresh shop of each store kind.
// The model below is written plainly from the rules of a line and of processing, and shares no
// code with the forms. After every move the line on the form is the model's; after every
// processing, and at the end, the store is.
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
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/tcursor.h"
#include "orders_fixture.h"
#include "runtime/failure.h"
#include "runtime/value.h"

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
  double onHand = 0, backOrd = 0, minOrd = 1, price = 0;
};
struct MLine {
  int item = 0;
  int part = -1;  // index into the parts, -1: no part
  double ordered = 0, shipped = 0;
};
struct MOrder {
  double no = 0;
  std::vector<MLine> lines;
};
struct Model {
  std::array<MPart, kParts> parts;
  double commission = 0;
  double nextOrderNo = 0;
  MOrder order;                   // the order on the form
  int current = -1;               // its current line (index), -1: none
  std::vector<MOrder> processed;  // processed since the start, with their lines as processed
  std::vector<MOrder> pending;    // left unprocessed
  // The part the form read last, for which line, and what it could ship then (read when a line's
  // part is set, or a quantity is checked on a line whose part it has not read): quantities are
  // checked against that read, not the stock another clerk set since.
  struct Seen {
    double order = 0;
    int item = 0, part = -1;
    double stock = 0;
  };
  std::optional<Seen> seen;

  MLine* line() { return current < 0 ? nullptr : &order.lines[static_cast<std::size_t>(current)]; }
  const MLine* line() const { return current < 0 ? nullptr : &order.lines[static_cast<std::size_t>(current)]; }
  // What a line may ship of its part now: nothing of a stock below zero, nothing without a part.
  double stock(int part) const { return part < 0 ? 0 : std::max(0.0, parts[static_cast<std::size_t>(part)].onHand); }
  // What the current line's part can ship as the form checks it, and that check's read.
  double lineStock() const {
    const MLine& l = *line();
    if (l.part < 0) return 0;
    if (seen && seen->order == order.no && seen->item == l.item && seen->part == l.part) return seen->stock;
    return stock(l.part);
  }
  void checked() {
    if (line()->part >= 0) seen = Seen{order.no, line()->item, line()->part, lineStock()};
  }
  // The form reads the current line's part again now (none, for a line without one).
  void readAgain() { seen = Seen{order.no, line()->item, line()->part, stock(line()->part)}; }
  double total(const MLine& l) const {
    return l.part < 0 ? 0 : cents(l.shipped * parts[static_cast<std::size_t>(l.part)].price);
  }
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
  void setPart(int to, bool yes) {
    MLine& l = *line();
    if (to == l.part) return;
    seen = Seen{order.no, l.item, to, stock(to)};  // a new part is read with its stock
    const bool asks = asksForPart(to);
    l.part = to;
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
      MPart& p = parts[static_cast<std::size_t>(l.part)];
      p.onHand -= l.shipped;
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

// ---- the shop and the clerk

struct Sut {
  Shop& shop;
  ClerkAt& clerk;
  std::vector<std::string> parts, descs;
  std::string cust, empId;
  std::vector<std::string> expectedBoxes;  // what the move is to show, as "title|text"
  Model last;                              // the model after the last move
};

std::string num(double v) { return runtime::string(Value(v)); }

// The line on the form is the model's current line.
void formShowsTheModel(const Model& m, Sut& s) {
  ClerkAt& a = s.clerk;
  s.last = m;
  RC_ASSERT(a.desk().pendingAnswers() == 0u);
  RC_ASSERT(a.desk().pendingSteps() == 0u);
  RC_ASSERT(a.messages() == s.expectedBoxes);
  a.desk().clearBoxes();
  s.expectedBoxes.clear();
  RC_ASSERT(a.orderNo() == m.order.no);
  const MLine* l = m.line();
  if (!l) {
    RC_ASSERT(a.at("PartsOrd.LineItem").isBlank());
    return;
  }
  RC_ASSERT(a.at("PartsOrd.LineItem").value().asNumber() == static_cast<double>(l->item));
  RC_ASSERT(a.at("PartsOrd.PartNo").value().asString() ==
            (l->part < 0 ? std::string() : s.parts[static_cast<std::size_t>(l->part)]));
  RC_ASSERT(a.at("PartsOrd.Ordered").value().asNumber() == l->ordered);
  RC_ASSERT(a.at("PartsOrd.Shipped").value().asNumber() == l->shipped);
  RC_ASSERT(a.at("PartsOrd.Total").value().asNumber() == m.total(*l));
}

void storedLinesAre(Sut& s, const Model& m, const MOrder& o) {
  const auto lines = s.shop.lines(o.no);
  RC_ASSERT(lines.size() == o.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const MLine& l = o.lines[i];
    RC_ASSERT(lines[i].lineItem == l.item);
    RC_ASSERT(lines[i].partNo == (l.part < 0 ? std::string() : s.parts[static_cast<std::size_t>(l.part)]));
    RC_ASSERT(lines[i].ordered == l.ordered);
    RC_ASSERT(lines[i].shipped == l.shipped);
    RC_ASSERT(lines[i].total == m.total(l));
  }
}

// The store holds the model's stock, commission and orders (the one on the form as far as stored).
void storeIsTheModel(const Model& m, Sut& s) {
  for (int p = 0; p < kParts; ++p) {
    const PartRow row = s.shop.part(s.parts[static_cast<std::size_t>(p)]);
    RC_ASSERT(row.onHand == m.parts[static_cast<std::size_t>(p)].onHand);
    RC_ASSERT(row.backOrd == m.parts[static_cast<std::size_t>(p)].backOrd);
  }
  RC_ASSERT(s.shop.commission(s.empId) == m.commission);
  for (const MOrder& o : m.processed) {
    RC_ASSERT(!s.shop.orderField(o.no, "Processed").isBlank());
    storedLinesAre(s, m, o);
  }
  for (const MOrder& o : m.pending) {
    RC_ASSERT(s.shop.orderField(o.no, "Processed").isBlank());
    storedLinesAre(s, m, o);
  }
}

using Cmd = rc::state::Command<Model, Sut>;

bool yesOrNo() { return *rc::gen::arbitrary<bool>(); }

// A part typed into PartNo (a part of the shop, or one that is not: refused, then Esc).
struct TypePart : Cmd {
  int part = *rc::gen::inRange(-1, kParts);  // -1: a number that is no part
  bool yes = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(part >= 0 || m.current >= 0); }
  void apply(Model& m) const override {
    if (part < 0) {
      m.readAgain();  // the refused number was sought: the line's own part is read again at once
      return;
    }
    if (!m.line()) m.newLine();
    m.setPart(part, yes);
  }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    if (part < 0) {
      a.enter("PartsOrd.PartNo", "99999");
      s.expectedBoxes.push_back(std::string(runtime::kFailureTitle) +
                                "|'99999' is not a PartNo of PARTS. Type one that is, or "
                                "press Ctrl+Space to choose from the list.");
      a.keyIn("PartsOrd.PartNo", "Escape");
    } else {
      Model after = m;
      if (!after.line()) after.newLine();
      if (after.asksForPart(part)) a.expectBackorderQuestion(after.stock(part), yes ? "Yes" : "No");
      a.enter("PartsOrd.PartNo", s.parts[static_cast<std::size_t>(part)]);
    }
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "TypePart(" << part << (yes ? ", Yes" : ", No") << ")"; }
};

// A part chosen from the list (Ctrl+Space), where a cancel changes nothing, or picked in the Parts
// browser (Locate Part), where Cancel empties the line's part.
struct ChoosePart : Cmd {
  bool browser = yesOrNo();
  int part = *rc::gen::inRange(-1, kParts);  // -1: cancelled
  bool yes = yesOrNo();
  // While the Parts browser waits, the clerk clicks back into the order and types a part, Tab and
  // a quantity there: the waiting form takes none of it.
  bool typesMeanwhile = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  void apply(Model& m) const override {
    if (part >= 0) m.readAgain();  // a part chosen or picked is read again, the same one too
    if (part >= 0 || browser) m.setPart(part, yes);
  }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    if ((part >= 0 || browser) && m.asksForPart(part)) a.expectBackorderQuestion(m.stock(part), yes ? "Yes" : "No");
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
    formShowsTheModel(nextState(m), s);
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

// The text typed for `q` on line `l`, `pick` choosing within the range.
std::string qtyText(const Model& m, const MLine& l, Qty q, int pick) {
  const double stock = m.lineStock();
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

struct TypeOrdered : Cmd {
  Qty q = anyQty();
  int pick = *rc::gen::inRange(0, 1000);
  bool yes = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  // The typed quantity, as a number: nullopt for what is not a whole number (taken as 0, with a beep).
  std::optional<double> typed(const Model& m) const {
    const std::string t = qtyText(m, *m.line(), q, pick);
    if (t.empty() || t == "12a") return std::nullopt;
    return std::stod(t);
  }
  bool unchanged(const Model& m) const { return qtyText(m, *m.line(), q, pick) == num(m.line()->ordered); }
  bool asks(const Model& m) const {
    const auto v = typed(m);
    return !unchanged(m) && v && m.line()->part >= 0 && *v > m.lineStock();
  }
  void apply(Model& m) const override {
    const auto v = typed(m);
    if (v) m.checked();  // the same quantity again is checked too
    if (unchanged(m)) return;
    MLine& l = *m.line();
    if (!v || (l.part < 0 && *v > 0)) {
      l.ordered = 0;
      l.shipped = 0;
    } else if (*v <= m.lineStock()) {
      l.ordered = l.shipped = *v;
    } else if (yes) {
      l.ordered = *v;
      l.shipped = m.lineStock();
    } else {
      l.ordered = l.shipped = m.lineStock();
    }
  }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    if (asks(m)) a.expectBackorderQuestion(m.lineStock(), yes ? "Yes" : "No");
    a.enter("PartsOrd.Ordered", qtyText(m, *m.line(), q, pick));
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override {
    os << "TypeOrdered(" << q << ", " << pick << (yes ? ", Yes" : ", No") << ")";
  }
};

struct TypeShipped : Cmd {
  Qty q = anyQty();
  int pick = *rc::gen::inRange(0, 1000);
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  void apply(Model& m) const override {
    MLine& l = *m.line();
    const std::string t = qtyText(m, l, q, pick);
    if (t.empty() || t == "12a" || t == num(l.shipped)) return;
    const double v = std::stod(t);
    m.checked();
    if (v <= l.ordered && v <= m.lineStock()) l.shipped = v;
  }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    const MLine& l = *m.line();
    const std::string t = qtyText(m, l, q, pick);
    a.enter("PartsOrd.Shipped", t);
    if (!t.empty() && t != "12a" && t != num(l.shipped)) {
      const double v = std::stod(t);
      const double stock = m.lineStock();
      if (v > stock && stock < l.ordered) {
        s.expectedBoxes.push_back(std::string(runtime::kFailureTitle) + "|We have " + num(stock) + " units available.");
      } else if (v > l.ordered) {
        s.expectedBoxes.push_back(std::string(runtime::kFailureTitle) + "|Shipped cannot be more than the " +
                                  num(l.ordered) + " units ordered.");
      }
      if (!s.expectedBoxes.empty()) a.keyIn("PartsOrd.Shipped", "Escape");  // the refused text stays until Esc
    }
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "TypeShipped(" << q << ", " << pick << ")"; }
};

// Another part typed into PartNo, then Esc: the line stays as it was.
struct TypeThenEsc : Cmd {
  int part = *rc::gen::inRange(0, kParts);
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  void run(const Model& m, Sut& s) const override {
    ClerkAt& a = s.clerk;
    a.rt().focus(a.at("PartsOrd.PartNo"));
    a.rt().editText(a.at("PartsOrd.PartNo"), s.parts[static_cast<std::size_t>(part)] + "7");
    a.rt().key("Escape");
    formShowsTheModel(m, s);
  }
  void show(std::ostream& os) const override { os << "TypeThenEsc(" << part << ")"; }
};

// Up or Down in the grid; Down from the last line starts a new one.
struct UpDown : Cmd {
  bool down = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  void apply(Model& m) const override {
    const int left = m.current;
    if (!down) {
      m.current = std::max(0, m.current - 1);
    } else if (m.current + 1 < static_cast<int>(m.order.lines.size())) {
      ++m.current;
    } else {
      m.newLine();
    }
    m.leftLine(left);
  }
  void run(const Model& m, Sut& s) const override {
    s.clerk.keyIn("PartsOrd.Ordered", down ? "Down" : "Up");
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << (down ? "Down" : "Up"); }
};

struct Insert : Cmd {
  void apply(Model& m) const override {
    const int left = m.current;
    m.newLine();
    m.leftLine(left);
  }
  void run(const Model& m, Sut& s) const override {
    s.clerk.keyIn("PartsOrd.PartNo", "Insert");
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "Insert"; }
};

// Ctrl+Delete on the current line, answered Yes or No.
struct Delete : Cmd {
  bool yes = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(m.current >= 0); }
  void apply(Model& m) const override {
    m.checked();  // the question names the part with its description, read with its stock
    if (!yes) return;
    m.order.lines.erase(m.order.lines.begin() + m.current);
    m.current = std::min(m.current, static_cast<int>(m.order.lines.size()) - 1);
  }
  void run(const Model& m, Sut& s) const override {
    const MLine& l = *m.line();
    const std::string what = l.part < 0 ? ""
                                        : " (" + s.parts[static_cast<std::size_t>(l.part)] + " " +
                                              s.descs[static_cast<std::size_t>(l.part)] + ")";
    s.clerk.desk().answer("Delete", "Delete line " + std::to_string(l.item) + what + "?", yes ? "Yes" : "No");
    s.clerk.keyIn("PartsOrd.PartNo", "Ctrl+Delete");
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "Delete(" << (yes ? "Yes" : "No") << ")"; }
};

// OK, answered Yes or No; after a processing the clerk takes the next order.
struct Ok : Cmd {
  bool yes = yesOrNo();
  void checkPreconditions(const Model& m) const override { RC_PRE(!yes || m.processable()); }
  void apply(Model& m) const override {
    m.dropBlankCurrent();  // OK stores the line first, and leaves it when blank, Yes or No
    if (!yes) return;
    m.process();
    m.startOrder();
  }
  void run(const Model& m, Sut& s) const override {
    s.clerk.process(yes ? "Yes" : "No");
    if (yes) s.clerk.startOrder(s.cust);
    formShowsTheModel(nextState(m), s);
    if (yes) storeIsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "Ok(" << (yes ? "Yes" : "No") << ")"; }
};

// Take Order for the customer again: an order with lines is asked about (Yes processes it, No
// leaves it pending, Cancel stays on it); one without lines is removed.
struct TakeOrder : Cmd {
  int answer = *rc::gen::inRange(0, 3);  // Yes, No, Cancel
  void checkPreconditions(const Model& m) const override { RC_PRE(answer != 0 || m.processable()); }
  void apply(Model& m) const override {
    m.dropBlankCurrent();
    if (m.order.lines.empty()) {
      m.startOrder();
      return;
    }
    if (answer == 2) return;
    if (answer == 0) {
      m.process();
    } else {
      m.pending.push_back(m.order);
    }
    m.startOrder();
  }
  void run(const Model& m, Sut& s) const override {
    const char* answers[] = {"Yes", "No", "Cancel"};
    Model left = m;
    left.dropBlankCurrent();
    const bool asks = !left.order.lines.empty();
    if (asks) s.clerk.expectLeaveQuestion(m.order.no, answers[answer]);
    s.clerk.startOrder(s.cust);
    const Model after = nextState(m);
    formShowsTheModel(after, s);
    if (asks && answer != 2) storeIsTheModel(after, s);
    if (!asks) RC_ASSERT(!s.shop.orderExists(m.order.no));
  }
  void show(std::ostream& os) const override {
    const char* answers[] = {"Yes", "No", "Cancel"};
    os << "TakeOrder(" << answers[answer] << ")";
  }
};

// A second clerk sets a part's stock on hand.
struct OtherClerkSetsStock : Cmd {
  int part = *rc::gen::inRange(0, kParts);
  int onHand = *rc::gen::inRange(-3, 30);
  void apply(Model& m) const override { m.parts[static_cast<std::size_t>(part)].onHand = onHand; }
  void run(const Model& m, Sut& s) const override {
    engine::Session other(s.shop.store());
    TCursor p(other, "Parts");
    p.edit();
    RC_ASSERT(p.qlocate(Value(s.parts[static_cast<std::size_t>(part)])));
    RC_ASSERT(p.lockRecord());
    p.setField("OnHand", Value(onHand));
    RC_ASSERT(p.unlockRecord());
    formShowsTheModel(nextState(m), s);
  }
  void show(std::ostream& os) const override { os << "OtherClerkSetsStock(" << part << ", " << onHand << ")"; }
};

// One sequence on a fresh shop of `kind`.
void aSequence(Kind kind) {
  Shop shop(kind, kShopSize);
  RC_ASSERT(shop.ok());
  std::string empId;
  const std::string cust = shop.customerWithRep(&empId);
  shop.setRep(empId, 0, kRate);
  Model m;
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
    MPart& p = m.parts[static_cast<std::size_t>(i)];
    p.onHand = *rc::gen::inRange(0, 25);
    p.minOrd = *rc::gen::element(1.0, 5.0, 20.0);
    p.price = *rc::gen::element(2.0, 12.5, 0.35);
    shop.setPart(parts[static_cast<std::size_t>(i)], {p.onHand, 0, p.minOrd, p.price});
  }
  m.nextOrderNo = static_cast<double>(shop.counter(Counter::Order));
  ClerkAt clerk(shop);
  clerk.desk().answerAlways("Order Form", "No");  // Take Order's offer of an order left pending
  clerk.openOrders();
  clerk.startOrder(cust);
  m.startOrder();
  Sut sut{shop, clerk, parts, descs, cust, empId, {}, m};
  formShowsTheModel(m, sut);

  rc::state::check(m, sut,
                   // The moves that fill a line are listed twice: drawn twice as often.
                   rc::state::gen::execOneOfWithArgs<TypePart, TypePart, ChoosePart, TypeOrdered, TypeOrdered,
                                                     TypeShipped, TypeShipped, TypeThenEsc, UpDown, Insert, Delete, Ok,
                                                     TakeOrder, OtherClerkSetsStock>());
  // At the end the form stores what it holds; the store is the model's.
  clerk.orders().setEditing(false);
  RC_ASSERT(clerk.messages().empty());
  storeIsTheModel(sut.last, sut);
  storedLinesAre(sut, sut.last, sut.last.order);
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
