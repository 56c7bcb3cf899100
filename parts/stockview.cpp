#include "parts/stockview.h"

#include <memory>
#include <string>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "engine/tcursor.h"
#include "data/data_model.h"
#include "runtime/display_format.h"
#include "runtime/feedback.h"

namespace oe::parts {

using namespace oe::runtime;  // NOLINT: the module reads like the form it builds
using button::Button;
using button::Face;
using button::FindButton;
using data::DataModel;
using data::DmTable;
using engine::TCursor;

namespace {

// The colour of the search indicator while "Part not found" is shown.
constexpr Color kMissed{255, 0, 0};

// The search indicator goes back to DarkGray when the search ends, also when a failure ends it,
// so that the light never claims a search that is no longer running.
struct SearchLight {
  explicit SearchLight(Object& light) : light_(light) { light_.setColor(green); }
  ~SearchLight() { light_.setColor(DarkGray); }
  SearchLight(const SearchLight&) = delete;
  SearchLight& operator=(const SearchLight&) = delete;
  Object& light_;
};

class Stockview : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle(kStockviewTitle);
    form.setSize(9360, 6120);

    // ---- data model: PARTS the master, in key order and unfiltered; its vendor linked for display.
    // The form only reads.
    DataModel& dm = DataModel::create(form);
    dm.neverEdits();
    DmTable& PARTS = dm.master("PARTS");
    DmTable& VENDORS = dm.oneToOne(PARTS, "VendNo", "VENDORS");

    const Browse browse = buildBrowsePage(form, dm, PARTS);
    Button& btnDone = buildPartPage(form, dm, PARTS, VENDORS);

    attachSearch(PARTS, browse);
    attachPageMoves(form, PARTS, browse, btnDone);
    attachHandBack(form, PARTS, browse);

    form.onKeyPhysical(
        button::accelerators({{"I", &browse.btnFindFirst}, {"N", &browse.btnFindNext}, {"P", &browse.btnPartInfo}}));

    plumbing_.openLibraryOnOpen(form, "Switchboard");
    plumbing_.attach(form, forms::OrderItem::DisableOnArrival);
  }

 private:
  // What build() makes of page 1, handed to the steps that attach the event methods. The
  // references are to the form's own objects and stay valid as long as the form.
  struct Browse {
    Object& PartID;
    Object& light;
    Button& btnFindFirst;
    Button& btnFindNext;
    Object& frame;
    Object& PartDesc;
    Button& btnPartInfo;
    Button& btnCancel;
    Button& btnOK;
  };

  // ---- page 1: the search and the list
  static Browse buildBrowsePage(FormObject& form, DataModel& dm, DmTable& PARTS) {
    Object& browse = form.page(1);
    browse.text("", Rect{240, 120, 8880, 360}, "Parts Information Browser");
    Object& PartID = browse.field("PartID", Rect{240, 660, 4200, 300}, "Part Search:");
    Object& findGroup = browse.box("findGroup", Rect{5280, 480, 3840, 700});
    // Created before the buttons that colour it; it lies between them.
    Object& light = findGroup.ellipse("light", Rect{1770, 200, 300, 300}, DarkGray);
    light.setAccessibleName("Search Light");
    Button& btnFindFirst = findGroup.add<FindButton>("btnFindFirst", Rect{360, 53, 957, 594}, Face::Locate, light);
    Button& btnFindNext = findGroup.add<FindButton>("btnFindNext", Rect{2520, 53, 957, 594}, Face::LocateNext, light);

    Object& frame = browse.box("PARTS", Rect{240, 1320, 8880, 3600});
    dm.frame(frame, PARTS);
    frame.setAccessibleName("Parts");
    // The columns' labels are their header texts.
    dm.boundField(frame, "PartNo", Rect{0, 0, 1300, 300}, "PartNo", PARTS, "PartNo");
    Object& PartDesc = dm.boundField(frame, "PartDesc", Rect{1300, 0, 4700, 300}, "PartDesc", PARTS, "PartDesc");
    dm.boundField(frame, "OnHand", Rect{6000, 0, 1300, 300}, "OnHand", PARTS, "OnHand", kFormatInteger);
    dm.boundField(frame, "Price", Rect{7300, 0, 1500, 300}, "Price", PARTS, "Price", kFormatMoney);

    Button& btnPartInfo = browse.add<Button>("btnPartInfo", Rect{240, 5160, 957, 594}, Face::MoreInfo);
    Button& btnCancel = browse.add<Button>("btnCancel", Rect{6720, 5160, 957, 594}, Face::Cancel);
    Button& btnOK = browse.add<Button>("btnOK", Rect{7920, 5160, 957, 594}, Face::Ok);
    return {PartID, light, btnFindFirst, btnFindNext, frame, PartDesc, btnPartInfo, btnCancel, btnOK};
  }

  // ---- page 2: the current part in full; returns its Done button
  static Button& buildPartPage(FormObject& form, DataModel& dm, DmTable& PARTS, DmTable& VENDORS) {
    Object& info = form.page(2);
    dm.boundField(info, "PartNo", Rect{240, 240, 2800, 300}, "PartNo : ", PARTS, "PartNo");
    dm.boundField(info, "PartDesc", Rect{3240, 240, 5880, 300}, "PartDesc : ", PARTS, "PartDesc");

    info.text("", Rect{240, 780, 4200, 300}, "Stock Information");
    Object& stock = info.box("stockBox", Rect{240, 1080, 4200, 1500});
    stock.setOutlined(true);
    dm.boundField(stock, "MinOrd", Rect{200, 150, 3800, 300}, "MinOrd : ", PARTS, "MinOrd", kFormatInteger);
    dm.boundField(stock, "OnHand", Rect{200, 600, 3800, 300}, "OnHand : ", PARTS, "OnHand", kFormatInteger);
    dm.boundField(stock, "BackOrd", Rect{200, 1050, 3800, 300}, "BackOrd : ", PARTS, "BackOrd", kFormatInteger);

    info.text("", Rect{4680, 780, 4440, 300}, "Pricing Information");
    Object& pricing = info.box("pricingBox", Rect{4680, 1080, 4440, 1050});
    pricing.setOutlined(true);
    dm.boundField(pricing, "Price", Rect{200, 150, 4040, 300}, "Price : ", PARTS, "Price", kFormatMoney);
    dm.boundField(pricing, "Wholesale", Rect{200, 600, 4040, 300}, "Wholesale : ", PARTS, "Wholesale", kFormatMoney);

    // The vendor record's own fields: empty when no vendor matches the part's VendNo.
    info.text("", Rect{240, 2820, 4200, 300}, "Vendor Information");
    Object& vendor = info.box("vendorBox", Rect{240, 3120, 4200, 1050});
    vendor.setOutlined(true);
    dm.boundField(vendor, "VendNo", Rect{200, 150, 3800, 300}, "Vendor No : ", VENDORS, "VendNo");
    dm.boundField(vendor, "Company", Rect{200, 600, 3800, 300}, "Company : ", VENDORS, "Company");

    Object& doneBox = info.box("doneBox", Rect{4680, 3120, 4440, 1050});
    return doneBox.add<Button>("btnDone", Rect{1740, 228, 957, 594}, Face::Done);
  }

  // ---- the search
  static void attachSearch(DmTable& PARTS, const Browse& b) {
    Object& PartID = b.PartID;
    Object& PartDesc = b.PartDesc;
    Object& light = b.light;
    // One search over the descriptions: from the first part, or (nextFlag) from the part after the
    // current one. True when a part was found; it is then the current part.
    auto findPart = [&PARTS, &PartID, &PartDesc, &light](bool nextFlag) -> bool {
      // A letter pushed from the keyboard may come while the clerk is still typing the search
      // text: the text the field shows is the one searched for, and leaving the field afterwards
      // does not search a second time.
      if (PartID.editText()) {
        const std::string typed = *PartID.editText();
        PartID.commitValue(Value(typed));
      }
      if (PartID.isBlank()) {
        msgStop("Sorry", "Cannot search for nothing...");
        PartID.moveTo();
        return false;
      }
      // ".." is the only wildcard, and what the clerk types is not escaped: a ".." typed into the
      // search text stands for any run of characters too.
      const std::string pattern = ".." + PartID.value().asString() + "..";
      // The list's own cursor searches: it searches nothing else, and only without case.
      const bool found = PARTS.search([&](TCursor& parts) {
        parts.ignoreCaseInLocate(true);
        return nextFlag ? parts.locateNextPattern("PartDesc", pattern) : parts.locatePattern("PartDesc", pattern);
      });
      PartDesc.moveTo();
      if (!found) {
        // A search without the light (leaving the field) shows the miss in it while the clerk
        // reads it; a find button's search keeps it green until the box is closed.
        const bool unlit = light.color() == DarkGray;
        if (unlit) light.setColor(kMissed);
        msgStop("Sorry", "Part not found");
        if (unlit) light.setColor(DarkGray);
        PartID.moveTo();
      }
      return found;
    };

    PartID.onChangeValue([findPart](ValueEvent& ev) {
      ev.doDefault();
      findPart(false);
    });

    // The light turns green at the press already (FindButton); a box the search raises is modal,
    // so the light stays green until the clerk has closed it.
    b.btnFindFirst.onPushButton([&light, findPart] {
      SearchLight searching(light);
      findPart(false);
    });
    b.btnFindNext.onPushButton([&light, findPart] {
      SearchLight searching(light);
      findPart(true);
    });
  }

  // ---- page 2 and back
  static void attachPageMoves(FormObject& form, DmTable& PARTS, const Browse& b, Button& btnDone) {
    Object& frame = b.frame;
    b.btnPartInfo.onPushButton([&form, &frame, &PARTS] {
      TCursor parts(PARTS.model().session());
      data::attach(parts, frame);
      data::asFailure([&] { parts.qlocate(frame["PartNo"].value()); });
      PARTS.resync(parts);
      form.moveToPage(2);
    });
    btnDone.onPushButton([&form] { form.moveToPage(1); });
  }

  // ---- the hand-back to a waiting form
  // The browser hides, not closes: it keeps its record, search text and page, and attaching by
  // its title still finds it.
  static void attachHandBack(FormObject& form, DmTable& PARTS, const Browse& b) {
    b.btnOK.onPushButton([&form, &PARTS] {
      const Form caller = form.formCaller();
      if (caller.isAssigned()) {
        form.hide();
        form.formReturn(Value(PARTS.get("PartNo").asString()));
      } else {
        form.hide();
      }
    });
    // With no form waiting this changes nothing: the browser stays open, shown and as it was.
    b.btnCancel.onPushButton([&form] { form.formReturn(Value(std::string())); });
    // Enter on a row of the list (a double-click is one) picks it, as OK does.
    for (auto& column : b.frame.children())
      column->onKeyPhysical([&btnOK = b.btnOK](KeyEvent& ev) {
        if (ev.isPreFilter() || ev.vChar() != "Enter") return;
        ev.disableDefault();
        btnOK.pushButton();
      });
  }

  forms::MenuPlumbing plumbing_;  // `l`, the handle of the menu library
};

}  // namespace

void registerStockview(Runtime& rt) {
  rt.registerForm(kStockviewName, [] { return std::make_unique<Stockview>(); });
}

}  // namespace oe::parts
