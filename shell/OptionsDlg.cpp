/*
 * Builds and runs the Preferences dialog: a tree of nodes beside a stack of pages, with each
 * stored setting tied to its control by a pair of load and store functions. OptionsPageBuilder
 * makes the controls and registers those pairs with the dialog; LoadControlsFromSettings() runs
 * the load halves and StoreControls() the store halves on a copy of the settings. ApplyBtnClick()
 * compares that copy with the old settings, writes it back and then refreshes scales, diagrams and
 * other windows as the differences require. done() applies and saves on OK, and keeps the window
 * layout and the last page on either way out. The pages must exist before the controls are loaded,
 * and the load must precede the choice of the starting node.
 */
#include "shell/OptionsDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <type_traits>
#include <utility>

#include "analysis/ReportExpression.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/MovementNames.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/windows/AgencyLogoPage.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/Help.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CommandTable.h"
#include "shell/ConfigurationCommands.h"
#include "shell/CorvantaMainForm.h"
#include "shell/GPSCommands.h"
#include "shell/OwnControls.h"
#include "shell/VoDataModule.h"

// The dialog while ShowPreferencesDialog() is running it, otherwise null. The column listener at
// the end tests it before passing on a change.
TOptionsDlg* OptionsDlg = nullptr;
// A node index into kNodes, not a page index. done() writes it and the next opening starts there,
// unless the caller names a node.
int LastPreferencesNode = 0;

namespace {

// The key under which the window position and the tree width are saved; the constructor and done()
// must use the same one.
constexpr const char* kPreferencesIdent = "Preferences";

// Outlives the dialog, so a later opening in the same run comes back to the colour region that had
// the focus. It starts at row 0 and is not saved with the configuration here.
int& rememberedColorRegion() {
  static int region = 0;
  return region;
}

// One row of the tree. Page is the index in PageList; Parent is the index of another row in the
// table, which has to come earlier.
struct NodeRow {
  const char* Caption;
  int Page;
  int HelpContext;
  int Parent;  // -1 top level
};
// The order carries two rules. buildTree() looks up a parent by index, so parents stand before
// their children; and done() takes page + 1 as the node, so page 15 (Colors) must stay at row 16.
// Row 0 shares page 0 with row 1, and row 10 shares page 10 with row 11; in both cases page + 1
// gives the child row. No row leads to page 9.
constexpr NodeRow kNodes[kPreferenceNodeCount] = {
    {"Layout", 0, 41, -1},
    {"Offsets", 0, 41, 0},
    {"Splits", 1, 41, 0},
    {"Volumes", 2, 41, 0},
    {"Bands", 3, 41, 0},
    {"Time Grid", 4, 41, 0},
    {"Platoon Flows", 5, 41, 0},
    {"Header/Footer", 6, 41, 0},
    {"Miscellaneous", 7, 41, 0},
    {"Trip Log Plots", 8, 62, 0},
    {"TT & D Report", 10, 195, 0},
    {"General", 10, 195, 10},
    {"Summary", 11, 195, 10},
    {"Report Columns", 12, 195, 10},
    {"Printout", 13, 191, -1},
    {"Units of Measure", 14, 42, -1},
    {"Colors", 15, 45, -1},
    {"Defaults", 16, 43, -1},
    {"Desktop", 17, 127, -1},
    {"Warnings", 18, 41, -1},
    {"File, Folder & UTDF", 19, 41, -1},
    {"Google KML", 20, 41, -1},
};

// The position of a caption is the index of its colour in DiagramColors and its row in the region
// list, so the order must follow the DA constants. The texts are the right-hand-drive wording;
// driveRuleWording() derives the left-hand one from them and never changes the table.
const char* const kColorRegionCaptions[kDiagramAttrCount] = {
    "Background",
    "Green Time",
    "Yellow Time",
    "Red Time",
    "Dual Left-Turn Time",
    "Pedestrian Time",
    "Green Band Start",
    "Green Band End",
    "Design Speed Band Fill, Forward",
    "Design Speed Band Fill, Reverse",
    "Design Speed Band Fill from Side-street Left-Turns, Forward",
    "Design Speed Band Fill from Side-street Left-Turns, Reverse",
    "Posted Speed Limit Band Fill, Forward",
    "Posted Speed Limit Band Fill, Reverse",
    "Posted Speed Limit Band Fill from Side-street Left-Turns, Forward",
    "Posted Speed Limit Band Fill from Side-street Left-Turns, Reverse",
    "Bus Band Fill, Forward",
    "Bus Band Fill, Reverse",
    "Bus Band Fill from Side-street Left-Turns, Forward",
    "Bus Band Fill from Side-street Left-Turns, Reverse",
    "Light Rail Band Fill, Forward",
    "Light Rail Band Fill, Reverse",
    "Light Rail Band Fill from Side-street Left-Turns, Forward",
    "Light Rail Band Fill from Side-street Left-Turns, Reverse",
    "Bicycle Band Fill, Forward",
    "Bicycle Band Fill, Reverse",
    "Bicycle Band Fill from Side-street Left-Turns, Forward",
    "Bicycle Band Fill from Side-street Left-Turns, Reverse",
    "All-clipped Traditional Green Band",
    "Time Markers",
    "0 - 20% Saturation Flow",
    "20 - 40% Saturation Flow",
    "40 - 60% Saturation Flow",
    "60 - 80% Saturation Flow",
    "80 - 100% Saturation Flow",
    "Through Lane Group Queue",
    "Left-Turn Lane Group Queue",
    "Right-Turn Lane Group Queue",
    "Diagram Title",
    "Intersection Name",
    "Band Speed Label",
    "Split and Offset Label",
    "Trip Log Runs, Neither Before nor After",
    "Trip Log Runs, Before",
    "Trip Log Runs, After",
    "Trip Log Runs, Atypical",
};

// Row i belongs to element i of the array that WarningChecks() returns and
// SuppressedWarningsFromChecks() takes, so moving a caption would attach it to another warning.
const char* const kWarningCaptions[kWarningItemCount] = {
    "Splits' sum is not equal to the cycle length",
    "Total Yellow + All Red clearance time exceeds the split",
    "Walk + Flashing Don't Walk + Yellow + All Red clearance time exceeds the split",
    "Split is less than the minimum split",
    "All splits are fixed seconds",
    "Splits mix \"fixed seconds\" and \"fixed percentage\" with none freely scaled",
    "A yellow trap hazard: a permitted turn followed by a lagging protected phase in the oncoming approach",
    "Movements with the same phase number have different clearance times",
    "Coordinate measurements lie closer to a neighbouring intersection's centroid",
    "The coordinate measurements for the lanes and lane width have a large extent",
    "The effective intersection width encompasses the neighbouring intersection",
    "The straight-line distance between neighbours exceeds the declared travel distance",
    "Intersections have the same ID number, but a suspiciously large distance separates their geographic "
    "locations.",
    "Trip Logs have an unverifiable source, for example, imported from a text file.",
    "The tutorial program is about to start",
};

// A TColor has red in its lowest byte, then green, then blue. For example 0xFF8000 gives red 0,
// green 128 and blue 255, not the orange that the same digits mean in HTML order.
QColor qColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The inverse of qColor() for the three colour bytes; an alpha value in the QColor is dropped.
TColor tColor(const QColor& c) { return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16); }

// The region lists: the swatch left of the text.
class ColorSwatchDelegate : public QStyledItemDelegate {
 public:
  // The array is held by reference, not copied. A changed colour therefore shows at the next
  // repaint without touching the items, but the array has to live as long as the list is painted.
  ColorSwatchDelegate(const DiagramColorArray& colors, int first, QObject* parent)
      : QStyledItemDelegate(parent), colors_(colors), first_(first) {}
  // Draws in three layers: highlight, text, swatch. The text option is a copy of the original with
  // its left edge moved 25 pixels, which leaves room for a swatch reaching from pixel 1 to pixel
  // 22.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem text = option;
    initStyleOption(&text, index);
    text.rect.setLeft(option.rect.left() + 25);
    // The highlight is filled over the original rectangle first, because the base class then
    // paints only the shortened one and would leave the strip behind the swatch unhighlighted.
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    QStyledItemDelegate::paint(painter, text, index);
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    // The first region is added to the row: in the saturation flow list row 2 shows the colour at
    // DASatFlow_20 + 2, while the full region list starts at 0.
    painter->setBrush(qColor(colors_[first_ + index.row()]));
    painter->drawRect(QRect(QPoint(option.rect.left() + 1, option.rect.top() + 1),
                            QPoint(option.rect.left() + 22, option.rect.bottom() - 1)));
    painter->restore();
  }

 private:
  const DiagramColorArray& colors_;
  int first_;
};

// Replaces the text between the first "(" and ")" of a caption.
QString withUnit(const QString& caption, const QString& unit) {
  const int open = caption.indexOf(QLatin1Char('('));
  // The search starts after the opening bracket, so a stray ")" before it is not taken for the
  // end. Without an opening bracket it starts at 0, and the test below returns the caption
  // unchanged.
  const int close = caption.indexOf(QLatin1Char(')'), open + 1);
  if (open < 0 || close < 0) return caption;
  // The closing bracket and what follows it are kept: "Thickness (inch):" with the unit "cm"
  // becomes "Thickness (cm):".
  return caption.left(open + 1) + unit + caption.mid(close);
}

// Sets the visible text of whichever kind of widget carries a unit. TCheckGroupBox is asked before
// QGroupBox so that its caption goes through its own SetCaption(). A widget of another kind is
// left alone.
void setCaption(QWidget* w, const QString& text) {
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(text);
  else if (auto* g = qobject_cast<TCheckGroupBox*>(w))
    g->SetCaption(text);
  else if (auto* gb = qobject_cast<QGroupBox*>(w))
    gb->setTitle(text);
}

// Turns the double of an edit or button id back into the type of the field. Whole-number fields
// are rounded, since a scaled value such as 2.9999999 would be cut to 2 by a plain cast instead of
// giving 3.
template <class T>
T fromDouble(double v) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(std::lround(v));
  else
    return static_cast<T>(v);
}

}  // namespace

// Field accessors of the preference state. Packed fields are read and
// written by value.
#define PREF_NUM(path)                                     \
  [](const PreferenceState& s) { return double(s.path); }, \
      [](PreferenceState& s, double v) { s.path = fromDouble<std::remove_cvref_t<decltype(s.path)>>(v); }
// Like PREF_NUM it expands to two lambdas separated by a comma, so one macro fills both the Get
// and the Set parameter of a builder call. A loaded field counts as on when it is not zero, and is
// stored as exactly 1 or 0.
#define PREF_BOOL(path) \
  [](const PreferenceState& s) { return s.path != 0; }, [](PreferenceState& s, bool on) { s.path = on ? 1 : 0; }

namespace {

template <class Flag>
auto layoutFlag(Flag f, bool inverted = false) {
  // With inverted set, the box shows the opposite of the stored flag, for flags that mean "hide"
  // under a caption that says "show". HideSplitArrows on gives true != true, so the box is clear;
  // ticking it stores true != true, which switches the flag off.
  return std::pair{[f, inverted](const PreferenceState& s) { return s.Prefs.LayoutParams.flag(f) != inverted; },
                   [f, inverted](PreferenceState& s, bool on) { s.Prefs.LayoutParams.setFlag(f, on != inverted); }};
}

// The same pairing as layoutFlag() for the flags in DefaultParams. Backups and file locking are
// stored as "No..." flags and therefore use the inverted form.
auto fileFlag(DefaultParamRecord::FileOption f, bool inverted = false) {
  return std::pair{[f, inverted](const PreferenceState& s) { return s.Prefs.DefaultParams.flag(f) != inverted; },
                   [f, inverted](PreferenceState& s, bool on) { s.Prefs.DefaultParams.setFlag(f, on != inverted); }};
}

}  // namespace

// ---------------------------------------------------------------------------
// Scaled edits

TLimitedScaledEdit::TLimitedScaledEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  // Without keyboard tracking the spin box announces a typed number only when it is committed by
  // Enter or by leaving the field. The OK button relies on this when it takes the focus before
  // accepting.
  setKeyboardTracking(false);
  // The decimal sign is a point whatever the language of the system.
  setLocale(QLocale::c());
}

// The limits are in the unit of the stored field, not in the one shown. updateRange() multiplies
// them by the factor, so callers need not know the unit chosen.
void TLimitedScaledEdit::SetLimits(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  updateRange();
}

// Changes the display unit without changing the setting. The stored value is read first, because
// StoredValue() divides by the old factor, and the range is renewed before the value is shown, or
// the old range would clamp it. With limits 0.1 to 1000 and a stored 20, going from factor 1 to
// 0.3 gives the range 0.03 to 300 and shows 6.
void TLimitedScaledEdit::SetFactor(double factor) {
  const double stored = StoredValue();
  factor_ = factor;
  updateRange();
  SetStoredValue(stored);
}

void TLimitedScaledEdit::updateRange() {
  // The two limits are sorted here, so SetLimits() accepts them in either order.
  setRange(std::min(minimum_, maximum_) * factor_, std::max(minimum_, maximum_) * factor_);
}

// Remembers the exact value beside the one on show. The spin box rounds to its decimals and clamps
// to its range, so the shown value is read back rather than calculated. With four decimals and
// factor 1, a stored 20.12346 shows as 20.1235.
void TLimitedScaledEdit::SetStoredValue(double value) {
  stored_ = value;
  setValue(value * factor_);
  shown_ = this->value();
}

// Gives back the remembered value as long as the user has not changed the shown one, so opening
// the dialog and pressing OK does not round a setting. In the case of 20.12346 shown as 20.1235,
// the result is still 20.12346; only a different entry is converted back.
double TLimitedScaledEdit::StoredValue() const {
  const double shown = value();
  if (shown == shown_) return stored_;
  // The shown value still reads as the loaded one: the stored value keeps
  // its digits beyond what the edit shows.
  if (ScaledValuesEqual(shown, shown_, decimals())) return stored_;
  // A factor of 0 cannot be divided by, so the shown number is then taken as it stands.
  const double stored = factor_ != 0 ? shown / factor_ : shown;
  // Rounding on show can carry a limit just outside the range. With minimum 0.1 and factor 0.3333,
  // the least value shows as 0.0333, which divides back to about 0.0999; the clamp returns it to
  // 0.1.
  return std::clamp(stored, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
}

// ---------------------------------------------------------------------------
// Nodes

int PreferencePageOfNode(int node) { return kNodes[std::clamp(node, 0, kPreferenceNodeCount - 1)].Page; }
// A node outside the table is clamped to its ends, here as in the other two lookups, so a negative
// number gives the first row.
int PreferenceHelpContextOfNode(int node) { return kNodes[std::clamp(node, 0, kPreferenceNodeCount - 1)].HelpContext; }
QString PreferenceNodeCaption(int node) {
  return QString::fromLatin1(kNodes[std::clamp(node, 0, kPreferenceNodeCount - 1)].Caption);
}

// ---------------------------------------------------------------------------
// Page building: every control of a stored field is bound to it once.

enum class Scale { None, Length, Size, Speed, Milliseconds };

// Adds controls to the innermost open group of one page. The lambdas it binds capture the controls
// and accessors by value and nothing of the builder itself, so the builder may be a local that
// ends when its page is finished.
class OptionsPageBuilder {
 public:
  // The page's own layout is the bottom of the stack and is never popped. Controls are kept at the
  // top, so a short page does not spread them over the height of the window.
  OptionsPageBuilder(TOptionsDlg& dlg, QWidget* page) : dlg_(dlg), page_(page) {
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    stack_.push_back(layout);
  }

  // New controls need the matching pair of layout() and parent(). With no group open these are the
  // page's layout and the page itself.
  QBoxLayout* layout() const { return stack_.back(); }
  QWidget* parent() const { return parents_.empty() ? page_ : parents_.back(); }

  // Takes the result of layoutFlag() or fileFlag(), which hold getter and setter as one pair.
  template <class Get, class Set>
  QCheckBox* check(const char* caption, const char* name, std::pair<Get, Set> access) {
    return check(caption, name, access.first, access.second);
  }
  // The object name is not decoration: updateEnabling() finds the box by it, so renaming one means
  // changing it there too.
  template <class Get, class Set>
  QCheckBox* check(const char* caption, const char* name, Get get, Set set) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent());
    box->setObjectName(QString::fromLatin1(name));
    layout()->addWidget(box);
    dlg_.bind([box, get](const PreferenceState& s) { box->setChecked(get(s)); },
              [box, set](PreferenceState& s) { set(s, box->isChecked()); });
    // toggled is sent only when the state really changes, during a load as well. A load can
    // therefore run updateEnabling() while other boxes still hold old values, which is why
    // LoadControlsFromSettings() runs it once more at the end.
    QObject::connect(box, &QCheckBox::toggled, &dlg_, [dlg = &dlg_] { dlg->updateEnabling(); });
    return box;
  }

  // A group whose caption check box is a field; the controls added until
  // endGroup() go inside it.
  template <class Get, class Set>
  TCheckGroupBox* checkGroup(const char* caption, const char* name, std::pair<Get, Set> access) {
    auto* group = new TCheckGroupBox(QString::fromUtf8(caption), parent());
    // The name goes to the inner check box and not to the group, since the field belongs to the
    // box and searches by name ask for a button.
    group->CheckBox()->setObjectName(QString::fromLatin1(name));
    layout()->addWidget(group);
    // Named copies: a lambda cannot capture a structured binding here.
    auto get = access.first;
    auto set = access.second;
    dlg_.bind(
        [group, get](const PreferenceState& s) {
          group->SetChecked(get(s));
          group->CheckBoxClicked();
        },
        [group, set](PreferenceState& s) { set(s, group->Checked()); });
    QObject::connect(group, &TCheckGroupBox::CheckBoxClick, &dlg_, [dlg = &dlg_] { dlg->updateEnabling(); });
    // The group is left open on purpose; the caller closes it with endGroup() after adding its
    // contents.
    begin(group);
    return group;
  }
  // A plain group without a field of its own. It too stays open until endGroup().
  QGroupBox* group(const char* caption) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), parent());
    layout()->addWidget(g);
    begin(g);
    return g;
  }
  // Gives the container its layout and pushes both onto their stacks together; endGroup() pops
  // both, so the two stacks stay in step.
  void begin(QWidget* container) {
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(8, 18, 8, 6);
    parents_.push_back(container);
    stack_.push_back(inner);
  }
  // Needs an open group. If a call is left out, the controls that follow land inside the previous
  // group and are switched on and off with it.
  void endGroup() {
    parents_.pop_back();
    stack_.pop_back();
  }

  // Adds a labelled edit in a row of its own. minimum and maximum are in stored units; scale
  // decides which unit combo later changes the factor. labelOut hands the label back to callers
  // that have to register its caption themselves.
  template <class Get, class Set>
  TLimitedScaledEdit* number(const char* caption, const char* name, Get get, Set set, double minimum, double maximum,
                             int decimals, Scale scale = Scale::None, QLabel** labelOut = nullptr) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8(caption), parent());
    auto* edit = new TLimitedScaledEdit(parent());
    edit->setObjectName(QString::fromLatin1(name));
    // The decimals are set before the limits, because QDoubleSpinBox rounds its range to the
    // decimals in force.
    edit->setDecimals(decimals);
    edit->SetLimits(minimum, maximum);
    // The buddy link serves more than the keyboard shortcut: updateEnabling() greys the label
    // along with its edit by looking for it.
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit);
    row->addStretch();
    layout()->addLayout(row);
    switch (scale) {
      case Scale::Length:
        dlg_.lengthEdits_.push_back(edit);
        // The original text is kept beside the label. Each unit change starts from that text
        // again, so captions do not depend on the units chosen before.
        dlg_.lengthCaptions_.push_back({label, label->text()});
        break;
      case Scale::Size:
        // No caption is registered for sizes. On the Time Grid page the unit stands partly in the
        // radio buttons rather than in the edit's own label, so that page fills sizeCaptions_
        // itself.
        dlg_.sizeEdits_.push_back(edit);
        break;
      case Scale::Speed:
        dlg_.speedEdits_.push_back(edit);
        dlg_.speedCaptions_.push_back({label, label->text()});
        break;
      case Scale::Milliseconds:
        // Fixed, not tied to a unit combo: a stored 2500 shows as 2.500 seconds, and limits of 20
        // and 60000 become 0.020 and 60.000.
        edit->SetFactor(0.001);
        break;
      case Scale::None:
        break;
    }
    dlg_.bind([edit, get](const PreferenceState& s) { edit->SetStoredValue(get(s)); },
              [edit, set](PreferenceState& s) { set(s, edit->StoredValue()); });
    if (labelOut) *labelOut = label;
    return edit;
  }

  // The position of an item in the list is its button id and the stored value, so items must be
  // given in the order of the field's values. With a null title no box is made and the buttons
  // join the current container.
  template <class Get, class Set>
  QButtonGroup* radios(const char* title, const char* name, const QStringList& items, Get get, Set set,
                       bool horizontal = false) {
    QWidget* box = parent();
    QBoxLayout* into = layout();
    if (title) {
      auto* g = new QGroupBox(QString::fromUtf8(title), parent());
      layout()->addWidget(g);
      box = g;
      into = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(g)) : new QVBoxLayout(g);
    }
    auto* buttons = new QButtonGroup(box);
    buttons->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < items.size(); ++i) {
      auto* r = new QRadioButton(items[i], box);
      // Each button gets the group's name followed by its index, for example TimeMarkStyle0.
      // updateEnabling() asks for single buttons in this way, as a QButtonGroup is not a button
      // and cannot be asked itself.
      r->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(name)).arg(i));
      buttons->addButton(r, i);
      into->addWidget(r);
    }
    const int count = int(items.size());
    dlg_.bind(
        [buttons, get, count](const PreferenceState& s) {
          // A value outside the list wraps round instead of leaving no button chosen. With three
          // buttons, 4 gives 1; -1 gives -1 % 3 = -1, plus 3, which is 2. Adding count is needed
          // because % keeps the sign in C++.
          const int v = int(std::lround(get(s)));
          if (QAbstractButton* b = buttons->button(((v % count) + count) % count)) b->setChecked(true);
        },
        [buttons, set](PreferenceState& s) { set(s, std::max(0, buttons->checkedId())); });
    QObject::connect(buttons, &QButtonGroup::idToggled, &dlg_, [dlg = &dlg_] { dlg->updateEnabling(); });
    return buttons;
  }

  // As with radios(), the index in the list is the stored value. Unlike them, a combo does not
  // call updateEnabling(); a page whose other controls depend on it makes its own connection.
  template <class Get, class Set>
  QComboBox* combo(const char* caption, const char* name, const QStringList& items, Get get, Set set) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8(caption), parent());
    auto* box = new QComboBox(parent());
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box);
    row->addStretch();
    layout()->addLayout(row);
    dlg_.bind(
        [box, get](const PreferenceState& s) {
          const int v = int(std::lround(get(s)));
          // A value outside the list selects the first entry; it does not wrap as in radios().
          box->setCurrentIndex(v >= 0 && v < box->count() ? v : 0);
        },
        [box, set](PreferenceState& s) { set(s, std::max(0, box->currentIndex())); });
    return box;
  }

 private:
  TOptionsDlg& dlg_;
  QWidget* page_;
  // Never empty, as layout() takes its last element untested: the constructor pushes the page's
  // layout and endGroup() removes only what begin() added.
  std::vector<QBoxLayout*> stack_;
  // Open groups only, so it is one entry shorter than stack_.
  std::vector<QWidget*> parents_;
};

// ---------------------------------------------------------------------------

TOptionsDlg::TOptionsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDlg"));
  setWindowTitle(QStringLiteral("Preferences"));
  auto* outer = new QVBoxLayout(this);
  auto* splitter = new QSplitter(this);
  splitter->setObjectName(QStringLiteral("PreferencesSplitter"));
  SettingsTree = new QTreeWidget(splitter);
  SettingsTree->setObjectName(QStringLiteral("SettingsTree"));
  SettingsTree->setHeaderHidden(true);
  PageList = new QStackedWidget(splitter);
  PageList->setObjectName(QStringLiteral("PageList"));
  splitter->addWidget(SettingsTree);
  splitter->addWidget(PageList);
  splitter->setStretchFactor(1, 1);
  outer->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog become the default when they get the focus unless this is off.
    // Switching it off leaves Enter with the OK button, the only one made default below.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  SaveBtn = button("Save...", "SaveBtn");
  MergeBtn = button("Merge...", "MergeBtn");
  buttons->addStretch();
  OKBtn = button("OK", "OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = button("Cancel", "CancelBtn");
  HelpBtn = button("Help", "HelpBtn");
  ApplyBtn = button("Apply", "ApplyBtn");
  outer->addLayout(buttons);

  // All pages are made empty first, because the build functions fetch them by number through
  // pageWidget(). Each page sits in its own scroll area, so a long one does not force the window
  // to grow.
  for (int p = 0; p < kPreferencePageCount; ++p) {
    auto* scroll = new QScrollArea(PageList);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("Page%1").arg(p));
    scroll->setWidget(page);
    PageList->addWidget(scroll);
  }
  ColorArray = Preferences().DiagramColors;
  // Logo edits are made on this copy and reach the shared set only on Apply, OK or Save. After the
  // Assign the copy is made its own default set; the Merge handler repeats both steps.
  MyNetworkAgencyLogoSet.Assign(DefaultAgencyLogoSet());
  MyNetworkAgencyLogoSet.MyDefaultAgencyLogoSet = &MyNetworkAgencyLogoSet;
  buildTree();
  buildLayoutPages();
  buildOtherPages();
  buildReportPages();
  buildKmlPage();
  buildLogoPage();

  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtn->setFocus();  // a pending edit is committed first
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    const QTreeWidgetItem* item = SettingsTree->currentItem();
    ShowHelpContext(PreferenceHelpContextOfNode(item ? item->data(0, Qt::UserRole).toInt() : 0));
  });
  connect(SaveBtn, &QPushButton::clicked, this, [this] {
    // The logo being edited has to be put into the working copy before that copy is assigned to
    // the shared set.
    if (LogoPage) LogoPage->StoreSelectedLogo();
    DefaultAgencyLogoSet().Assign(MyNetworkAgencyLogoSet);
    SaveConfigurationInFile();
  });
  connect(MergeBtn, &QPushButton::clicked, this, [this] {
    // Without a file read, the controls keep what the user has entered. After a successful read
    // the working copy and the controls are loaded afresh, which replaces entries not yet applied.
    if (!ReadConfigurationFromFile()) return;
    MyNetworkAgencyLogoSet.Assign(DefaultAgencyLogoSet());
    MyNetworkAgencyLogoSet.MyDefaultAgencyLogoSet = &MyNetworkAgencyLogoSet;
    LoadControlsFromSettings();
  });
  // Connected only after the pages are built, since pageChanged() uses the region list that
  // buildOtherPages() creates.
  connect(PageList, &QStackedWidget::currentChanged, this, [this](int page) { pageChanged(page); });

  resize(441, 387);
  if (ApplicationDataModule) {
    // One extra number is kept with the window position: the width of the tree, as done() writes
    // it. It starts at 0, and a value of 1 or less leaves the splitter as it is.
    std::vector<int> extras(1, 0);
    ApplicationDataModule->GetWindowPosition(QString::fromLatin1(kPreferencesIdent), this, extras, 441, 387);
    if (!extras.empty() && extras[0] > 1) splitter->setSizes({extras[0], std::max(1, width() - extras[0])});
  }
  // Read once per run: reading again at every opening would drop what an
  // Apply before a Cancel stored, while the other groups keep it.
  static bool reportOptionsRead = false;
  if (!std::exchange(reportOptionsRead, true)) LoadTTandDOptions();
  LoadControlsFromSettings();
  // This comes after the load because it may open the Colors page, where pageChanged() selects the
  // region in SaveColorIndex that the load has just set.
  SelectNode(LastPreferencesNode);
}

TOptionsDlg::~TOptionsDlg() {
  // ShowPreferencesDialog() normally clears the pointer first. The test keeps the destruction of
  // one dialog from clearing the pointer to another.
  if (OptionsDlg == this) OptionsDlg = nullptr;
}

void TOptionsDlg::buildTree() {
  // Indexed by node, so that a row can find the item of its parent. This works only because
  // parents come first in kNodes.
  std::vector<QTreeWidgetItem*> items(kPreferenceNodeCount, nullptr);
  for (int n = 0; n < kPreferenceNodeCount; ++n) {
    const NodeRow& row = kNodes[n];
    auto* item = row.Parent < 0 ? new QTreeWidgetItem(SettingsTree) : new QTreeWidgetItem(items[size_t(row.Parent)]);
    item->setText(0, QString::fromLatin1(row.Caption));
    // The node number travels with the item; selection, the Help button and SelectNode() read it
    // back instead of counting tree positions.
    item->setData(0, Qt::UserRole, n);
    items[size_t(n)] = item;
  }
  SettingsTree->expandAll();
  connect(SettingsTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // There is no item when the tree loses its current one; the page then stays as it is.
    if (!item) return;
    const int node = item->data(0, Qt::UserRole).toInt();
    PageList->setCurrentIndex(PreferencePageOfNode(node));
    // F1 opens the chosen page's topic, as the Help button does.
    setProperty("HelpContext", PreferenceHelpContextOfNode(node));
  });
}

// Sets the page and the help topic itself as well as the tree item. The tree reports only a change
// of its current item, so choosing the node that is already current would otherwise have no effect
// on the page.
void TOptionsDlg::SelectNode(int node) {
  node = std::clamp(node, 0, kPreferenceNodeCount - 1);
  QTreeWidgetItemIterator it(SettingsTree);
  for (; *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == node) {
      SettingsTree->setCurrentItem(*it);
      break;
    }
  PageList->setCurrentIndex(PreferencePageOfNode(node));
  setProperty("HelpContext", PreferenceHelpContextOfNode(node));
}

// The page number, which is not the node number used by SelectNode(); done() converts one to the
// other.
int TOptionsDlg::ActivePage() const { return PageList->currentIndex(); }

// Undoes the wrapping of the constructor: the stack holds scroll areas, and the page is the widget
// inside. The cast is unchecked, so p must be one of the pages made there.
QWidget* pageWidget(QStackedWidget* pages, int p) { return static_cast<QScrollArea*>(pages->widget(p))->widget(); }

// ---------------------------------------------------------------------------
// Layout pages

void TOptionsDlg::buildLayoutPages() {
  using L = LayoutParamRecord;
  // Shared by the Splits and Volumes pages. The order is that of the stored values, 0 to 2.
  const QStringList movementText = {QStringLiteral("None"), QStringLiteral("Short (e.g., NT)"),
                                    QStringLiteral("Long (e.g., NBT)")};
  {  // Offsets
    OptionsPageBuilder b(*this, pageWidget(PageList, 0));
    b.group("Show Offsets");
    // Built by hand instead of with radios(), because the buttons do not stand in the order of
    // their values and the controls belonging to two of them are placed in between.
    auto* offsets = new QButtonGroup(this);
    offsets->setObjectName(QStringLiteral("OffsetDisplay"));
    // Each number is the value stored in OffsetDisplay, and also the end of the button's object
    // name: the first button shown is OffsetDisplay1 and the last is OffsetDisplay0.
    const std::pair<const char*, int> buttons[] = {
        {"&Below Intersection Names on", 1}, {"&Next to Offset Reference Points", 2}, {"&Don't Show Offsets", 0}};
    for (auto [caption, tag] : buttons) {
      auto* r = new QRadioButton(QString::fromUtf8(caption), b.parent());
      r->setObjectName(QStringLiteral("OffsetDisplay%1").arg(tag));
      offsets->addButton(r, tag);
      b.layout()->addWidget(r);
      if (tag == 1) b.number("lines", "OffsetLines", PREF_NUM(Prefs.LayoutParams.OffsetLines), 1, 9, 0);
      if (tag == 2)
        b.check("and &Label with Initials \"OS\"", "LabelOffsetWithLetter",
                PREF_BOOL(Prefs.LayoutParams.LabelOffsetWithLetter));
    }
    bind(
        [offsets](const PreferenceState& s) {
          // A stored value that matches no button leaves the present choice unchanged.
          if (QAbstractButton* r = offsets->button(s.Prefs.LayoutParams.OffsetDisplay)) r->setChecked(true);
        },
        [offsets](PreferenceState& s) {
          // checkedId() is -1 while no button is chosen; the lower bound turns that into 0 before
          // the cast to an unsigned byte, where -1 would become 255.
          s.Prefs.LayoutParams.OffsetDisplay = uint8_t(std::max(0, offsets->checkedId()));
        });
    connect(offsets, &QButtonGroup::idToggled, this, [this] { updateEnabling(); });
    b.endGroup();
    b.check("Show Offset &Units", "ShowOffsetUnits", layoutFlag(L::ShowOffsetUnits));
    b.check("Indicate when Offset is &Locked", "ShowOffsetsLock", layoutFlag(L::ShowOffsetsLock));
    b.check("Indicate when Offset is &Unlocked", "ShowOffsetsUnlock", layoutFlag(L::ShowOffsetsUnlock));
  }
  {  // Splits
    OptionsPageBuilder b(*this, pageWidget(PageList, 1));
    b.checkGroup("&Show Splits on Diagram", "ShowSplits", layoutFlag(L::ShowSplits));
    b.check("Si&de-street Splits", "ShowCrossStreetSplits", layoutFlag(L::ShowCrossStreetSplits));
    b.check("&Minimum Splits", "ShowMinimumSplits", layoutFlag(L::ShowMinimumSplits));
    b.check("Split &Units", "ShowSplitUnits", layoutFlag(L::ShowSplitUnits));
    b.check("Show in Just &One Cycle", "ShowSplitsJustOnce", layoutFlag(L::ShowSplitsJustOnce));
    b.check("&Phase Numbers", "ShowSplitPhaseNumbers", layoutFlag(L::ShowSplitPhaseNumbers));
    b.check("Movement &Arrows", "ShowSplitArrows", layoutFlag(L::HideSplitArrows, true));
    b.check("&Indicate when Split is Locked", "ShowSplitsLock", layoutFlag(L::ShowSplitsLock));
    b.check("Indicate when Split is Unloc&ked", "ShowSplitsUnlock", layoutFlag(L::ShowSplitsUnlock));
    b.radios("Label Splits with Movement Text", "SplitsLabel", movementText, PREF_NUM(Prefs.LayoutParams.SplitsLabel));
    b.radios("Display Value", "SplitsDisplayValue",
             {QStringLiteral("Total Split"), QStringLiteral("Green + Yellow"), QStringLiteral("Green Only")},
             PREF_NUM(Prefs.LayoutParams.SplitsDisplayValue));
    b.endGroup();
  }
  {  // Volumes
    OptionsPageBuilder b(*this, pageWidget(PageList, 2));
    b.checkGroup("&Show Volumes on Diagram", "ShowVolumes", layoutFlag(L::ShowVolumes));
    b.check("Si&de-street Volumes", "ShowCrossStreetVolumes", layoutFlag(L::ShowCrossStreetVolumes));
    b.check("Volume &Units", "ShowVolumesUnits", layoutFlag(L::ShowVolumesUnits));
    b.check("Show in Just &One Cycle", "ShowVolumesJustOnce", layoutFlag(L::ShowVolumesJustOnce));
    b.check("Show Movement &Arrows with the Volumes", "ShowVolumeArrows", layoutFlag(L::HideVolumeArrows, true));
    b.radios("Label Volumes with Movement Text", "VolumesLabel", movementText,
             PREF_NUM(Prefs.LayoutParams.VolumesLabel));
    b.endGroup();
  }
  {  // Bands
    OptionsPageBuilder b(*this, pageWidget(PageList, 3));
    b.check("&Show Band Speeds on Diagram", "ShowBandSpeeds", layoutFlag(L::ShowBandSpeeds));
    b.checkGroup("Show Band &Widths on Diagram", "ShowBandWidths", layoutFlag(L::ShowBandWidths));
    b.check("&Label with Initials \"BW\"", "LabelBandWidths", layoutFlag(L::LabelBandWidths));
    b.check("Show &Units (i.e., seconds)", "ShowBandWidthUnits", layoutFlag(L::ShowBandWidthUnits));
    b.check("Label with Directional &Arrow", "ShowBandWidthArrow", layoutFlag(L::ShowBandWidthArrow));
    b.number("Decimal places", "BandWidthDecimalPlaces", PREF_NUM(Prefs.LayoutParams.BandWidthDecimalPlaces), 0, 7, 0);
    b.endGroup();
    b.check("Show &One Band Only, starting in first cycle", "ShowOneBandOnly", layoutFlag(L::ShowOneBandOnly));
    b.check("Separate the Bands in Cycles based on &Direction", "ShowBandOnSplitCycles",
            layoutFlag(L::ShowBandOnSplitCycles));
    b.check("&Color-Fill the Interior of the Band", "FillGreenBand", layoutFlag(L::FillGreenBand));
    b.check("A&pproximate the Acceleration Curve on Bands from Side-street", "ShowSideStreetBandAccelCurve",
            layoutFlag(L::ShowSideStreetBandAccelCurve));
    b.check("Show Band &Action", "ShowBandAction", layoutFlag(L::ShowBandAction));
    b.checkGroup("Label with Speed or &Band Categories", "ShowBandSpeedCategory", layoutFlag(L::ShowBandSpeedCategory));
    b.check("Use Abbreviated Labels (DS, PSL, Bus, LRS, BCS)", "AbbreviateBandSpeedCategory",
            layoutFlag(L::AbbreviateBandSpeedCategory));
    b.check("Show Category Label only if Needed", "ShowBandSpeedCategoryOnlyAsNeeded",
            layoutFlag(L::ShowBandSpeedCategoryOnlyAsNeeded));
    b.endGroup();
  }
  {  // Time Grid
    OptionsPageBuilder b(*this, pageWidget(PageList, 4));
    b.number("Time=0 line thickness (inch)", "T0LineThickness", PREF_NUM(Prefs.LayoutParams.T0LineThickness), 0, 1, 4,
             Scale::Size);
    b.number("Seconds per mark", "SecondsPerMark", PREF_NUM(Prefs.LayoutParams.SecondsPerMark), 1, 999, 0);
    b.check("&Label the Time Markers", "ShowTimeMarkLabels", layoutFlag(L::ShowTimeMarkLabels));
    b.check("Show &Minor Marks every", "ShowMinorMarker", layoutFlag(L::HideMinorMarker, true));
    // The stored number may be negative, so only its size is shown: -5 loads as 5, and 5 is what
    // goes back. PREF_NUM would pass on the sign, which the limits 1 to 999 do not allow for.
    b.number(
        "seconds", "SecondsPerMinorMark",
        [](const PreferenceState& s) { return double(std::abs(s.Prefs.LayoutParams.SecondsPerMinorMark)); },
        [](PreferenceState& s, double v) { s.Prefs.LayoutParams.SecondsPerMinorMark = int32_t(std::lround(v)); }, 1,
        999, 0);
    b.check("&Restart Ticks with Each Cycle", "RestartTimeMarkEachCycle", layoutFlag(L::RestartTimeMarkEachCycle));
    auto* style = b.radios(
        nullptr, "TimeMarkStyle",
        {QStringLiteral("&Tick Marks with Thickness (inch):"), QStringLiteral("&Grid Lines with Thickness (inch):")},
        PREF_NUM(Prefs.LayoutParams.TimeMarkStyle));
    // These buttons carry the unit in their own text, so they are registered here for
    // unitsChanged(). The "Major" labels below have no bracket and need no entry; the two "Minor"
    // labels are registered after each is made.
    sizeCaptions_.push_back({style->button(0), style->button(0)->text()});
    sizeCaptions_.push_back({style->button(1), style->button(1)->text()});
    QLabel* label = nullptr;
    b.number("Major ticks", "MajorTickMarksThickness", PREF_NUM(Prefs.LayoutParams.MajorTickMarksThickness), 0, 1, 4,
             Scale::Size);
    b.number("Minor ticks (inch)", "MinorTickMarksThickness", PREF_NUM(Prefs.LayoutParams.MinorTickMarksThickness), 0,
             1, 4, Scale::Size, &label);
    sizeCaptions_.push_back({label, label->text()});
    b.number("Major grid lines", "MajorGridLinesThickness", PREF_NUM(Prefs.LayoutParams.MajorGridLinesThickness), 0, 1,
             4, Scale::Size);
    b.number("Minor grid lines (inch)", "MinorGridLinesThickness", PREF_NUM(Prefs.LayoutParams.MinorGridLinesThickness),
             0, 1, 4, Scale::Size, &label);
    sizeCaptions_.push_back({label, label->text()});
  }
  {  // Platoon Flows
    OptionsPageBuilder b(*this, pageWidget(PageList, 5));
    // A single flag shown as two buttons: off is button 0 and on is button 1, so the flag passes
    // through the accessors as 0.0 or 1.0.
    b.radios(
        "Plotting Mode", "TimeSpaceBlocks", {QStringLiteral("Smooth Contours"), QStringLiteral("Time-Space Blocks")},
        [](const PreferenceState& s) { return double(s.Prefs.LayoutParams.flag(L::TimeSpaceBlocks)); },
        [](PreferenceState& s, double v) { s.Prefs.LayoutParams.setFlag(L::TimeSpaceBlocks, v != 0); });
    b.radios(
        "Platoon Flow Fill Style", "SolidFlowFills", {QStringLiteral("Dot Patterns"), QStringLiteral("Solid Fills")},
        [](const PreferenceState& s) { return double(s.Prefs.LayoutParams.flag(L::SolidFlowFills)); },
        [](PreferenceState& s, double v) { s.Prefs.LayoutParams.setFlag(L::SolidFlowFills, v != 0); });
    b.radios("Fill Coloring Style", "ContourFillStyle",
             {QStringLiteral("Single Colors"), QStringLiteral("Gradient"), QStringLiteral("Gradient to Black")},
             PREF_NUM(Prefs.LayoutParams.ContourFillStyle));
    b.number("Gradient sub colors", "ContourSubIntervalCount", PREF_NUM(Prefs.LayoutParams.ContourSubIntervalCount), 1,
             255, 0);
    b.group("Saturation Flow Colors");
    auto* list = new QListWidget(b.parent());
    list->setObjectName(QStringLiteral("SatFlowColorList"));
    // The list is a window on five entries of the same ColorArray that the Colors page edits, so
    // both show the same colours once repainted.
    list->setItemDelegate(new ColorSwatchDelegate(ColorArray, DASatFlow_20, list));
    for (int i = DASatFlow_20; i <= DASatFlow_100; ++i) list->addItem(QString::fromLatin1(kColorRegionCaptions[i]));
    list->setMaximumHeight(110);
    b.layout()->addWidget(list);
    auto* schemes = new QHBoxLayout;
    for (auto [caption, scheme] :
         {std::pair{"Default", SatFlowScheme::Default}, std::pair{"Rainbow", SatFlowScheme::Rainbow},
          std::pair{"Grayscale", SatFlowScheme::Grayscale}}) {
      auto* button = new QPushButton(QString::fromLatin1(caption), b.parent());
      button->setObjectName(QStringLiteral("%1SchemeBtn").arg(QString::fromLatin1(caption)));
      // The scheme is captured as a copy, because the loop variable is gone by the time the button
      // is pressed.
      connect(button, &QPushButton::clicked, this, [this, s = scheme] { ApplySatFlowScheme(s); });
      schemes->addWidget(button);
    }
    b.layout()->addLayout(schemes);
    b.endGroup();
  }
  {  // Miscellaneous
    OptionsPageBuilder b(*this, pageWidget(PageList, 7));
    b.check("Show Date and &Time on Diagram", "ShowDateAndTime", layoutFlag(L::ShowDateAndTime));
    b.check("Indicate when Network Cycle Length is Locked", "ShowNetworkCycleLengthLock",
            layoutFlag(L::ShowNetworkCycleLengthLock));
    b.check("Indicate when Network Cycle Length is &Unlocked", "ShowNetworkCycleLengthUnlock",
            layoutFlag(L::ShowNetworkCycleLengthUnlock));
    b.group("Label Intersections with");
    b.check("Intersection &Name", "LabelIntersectName", layoutFlag(L::HideIntersectName, true));
    b.check("Intersection &ID Number", "LabelIntersectID", layoutFlag(L::HideIntersectID, true));
    b.number("on lines", "IntnNamesLines", PREF_NUM(Prefs.LayoutParams.IntnNamesLines), 1, 9, 0);
    b.endGroup();
    b.check("Show &Distances between Intersections on", "ShowDistances", layoutFlag(L::ShowDistances));
    b.number("lines", "DistanceLines", PREF_NUM(Prefs.LayoutParams.DistanceLines), 1, 9, 0);
    b.check("Show Travel Times &between Intersections on", "ShowTravelTimes", layoutFlag(L::ShowTravelTimes));
    b.number("lines", "TravelTimeLines", PREF_NUM(Prefs.LayoutParams.TravelTimeLines), 1, 9, 0);
    b.checkGroup("Show &Cycle Lengths of Intersections", "ShowCycleLengths", layoutFlag(L::ShowCycleLengths));
    b.number("on lines", "CycleLengthLines", PREF_NUM(Prefs.LayoutParams.CycleLengthLines), 1, 9, 0);
    b.check("&Locked", "ShowCycleLengthsLock", layoutFlag(L::ShowCycleLengthsLock));
    b.check("&Unlocked", "ShowCycleLengthsUnlock", layoutFlag(L::ShowCycleLengthsUnlock));
    b.endGroup();
    b.group("Use Standard Scale");
    b.check("&Vertical", "StandardVScale", PREF_BOOL(Prefs.LayoutParams.StandardVScale));
    b.check("&Horizontal", "StandardHScale", PREF_BOOL(Prefs.LayoutParams.StandardHScale));
    b.endGroup();
    b.check("Show Speed Color-coded Trip Log &Points on Diagram", "ShowTripLogSpeed", layoutFlag(L::ShowTripLogSpeed));
  }
  {  // Trip Log Plots
    OptionsPageBuilder b(*this, pageWidget(PageList, 8));
    b.check("&Show Today's Date && Time in Plot Title", "ShowTodaysDateInPlot", layoutFlag(L::ShowTodaysDateInPlot));
    b.checkGroup("List Trip Logs in &Plot Title", "ShowTripLogsInTitle", layoutFlag(L::ShowTripLogsInTitle));
    b.number("Maximum", "MaxTripLogInPlotTitle", PREF_NUM(Prefs.LayoutParams.MaxTripLogInPlotTitle), 0, 999, 0);
    b.check("Include &Date", "ShowTripLogDateInTitle", layoutFlag(L::ShowTripLogDateInTitle));
    b.check("Include Start &Time", "ShowTripLogTimeInTitle", layoutFlag(L::ShowTripLogTimeInTitle));
    b.endGroup();
    b.checkGroup("List Trip Log Runs in Plot &Legend", "ShowTripLogRunsInLegend",
                 layoutFlag(L::ShowTripLogRunsInLegend));
    b.number("Maximum", "MaxTripLogRunsInPlotLegend", PREF_NUM(Prefs.LayoutParams.MaxTripLogRunsInPlotLegend), 0, 999,
             0);
    b.check("Incl&ude Date", "ShowTripLogDateInLegend", layoutFlag(L::ShowTripLogDateInLegend));
    b.check("In&clude Start Time", "ShowTripLogTimeInLegend", layoutFlag(L::ShowTripLogTimeInLegend));
    b.check("Always Show Run &Number", "ShowRunNumbersAlways", layoutFlag(L::ShowRunNumbersAlways));
    b.endGroup();
    b.radios("Color of Trip Log Runs", "TripLogColorPolicy",
             {QStringLiteral("A Color for each Run"), QStringLiteral("A Color for each Run Type (Before, After, ...)"),
              QStringLiteral("The Trip Log's own Color")},
             PREF_NUM(Prefs.LayoutParams.TripLogColorPolicy));
    b.check("Associate a Distinguishable Line Style with each Run", "DistinguishablePenStyle",
            layoutFlag(L::NoDistinguishablePenStyle, true));
    b.check("Dock Plots to the associated &Arterial Timings Diagram", "PlotInitiallyDocked",
            layoutFlag(L::PlotNotInitiallyDocked, true));
  }
  {  // Printout
    // Page 13 is built here, though it lies among the later pages, because its fields belong to
    // LayoutParams like the others in this function.
    OptionsPageBuilder b(*this, pageWidget(PageList, 13));
    b.check("&File Name and Date && Time of Printout", "ShowFileName", PREF_BOOL(Prefs.LayoutParams.ShowFileName));
    b.check("&Vertical Scale", "ShowVerticalScale", layoutFlag(L::ShowVerticalScale));
    b.check("&Horizontal  Scale", "ShowHorizontalScale", layoutFlag(L::ShowHorizontalScale));
    b.radios("Page Orientation", "Orientation", {QStringLiteral("Portrait"), QStringLiteral("Landscape")},
             PREF_NUM(Prefs.LayoutParams.Orientation));
  }
}

// ---------------------------------------------------------------------------
// Units, colours, defaults, desktop, warnings, files

void TOptionsDlg::buildOtherPages() {
  {  // Units of Measure
    OptionsPageBuilder b(*this, pageWidget(PageList, 14));
    // The order must match DistUnitIndex: unitsChanged() casts the combo index to that type, and
    // the English and Metric buttons set the index from it.
    const QStringList lengths = {QStringLiteral("feet"), QStringLiteral("yards"), QStringLiteral("miles"),
                                 QStringLiteral("meters"), QStringLiteral("kilometers")};
    // In the order of SpeedUnitIndex, for the same reason as the lengths.
    const QStringList speeds = {QStringLiteral("feet/second"), QStringLiteral("yards/second"),
                                QStringLiteral("miles/hour"), QStringLiteral("meters/second"),
                                QStringLiteral("km/hour")};
    const QStringList fractions = {QStringLiteral("percent"), QStringLiteral("seconds")};
    DistanceUnitCombo = b.combo("&Distance", "DistanceUnit", lengths, PREF_NUM(Prefs.UnitsOfMeasure.DistanceUnit));
    VehicleLengthUnitCombo =
        b.combo("&Vehicle Length", "VehicleLengthUnit", lengths, PREF_NUM(Prefs.UnitsOfMeasure.VehicleLengthUnit));
    DiagramSizeUnitCombo = b.combo("Diagram Si&ze", "DiagramSizeUnit", {QStringLiteral("inch"), QStringLiteral("cm")},
                                   PREF_NUM(Prefs.UnitsOfMeasure.DiagramSizeUnit));
    SpeedUnitCombo = b.combo("&Speed", "SpeedUnit", speeds, PREF_NUM(Prefs.UnitsOfMeasure.SpeedUnit));
    b.combo("S&plit", "SplitUnit", fractions, PREF_NUM(Prefs.UnitsOfMeasure.SplitUnit));
    b.number("Split decimal places", "SplitDecimalPlaces", PREF_NUM(Prefs.UnitsOfMeasure.SplitDecimalPlaces), 0, 7, 0);
    b.combo("&Offset", "OffsetUnit", fractions, PREF_NUM(Prefs.UnitsOfMeasure.OffsetUnit));
    b.number("Offset decimal places", "OffsetDecimalPlaces", PREF_NUM(Prefs.UnitsOfMeasure.OffsetDecimalPlaces), 0, 7,
             0);
    auto* quick = new QHBoxLayout;
    auto* english = new QPushButton(QStringLiteral("&English"), b.parent());
    english->setObjectName(QStringLiteral("EnglishBtn"));
    auto* metric = new QPushButton(QStringLiteral("&Metric"), b.parent());
    metric->setObjectName(QStringLiteral("MetricBtn"));
    quick->addWidget(english);
    quick->addWidget(metric);
    quick->addStretch();
    b.layout()->addLayout(quick);
    connect(english, &QPushButton::clicked, this, [this] { SetEnglishUnits(); });
    connect(metric, &QPushButton::clicked, this, [this] { SetMetricUnits(); });
    DriveRuleGroup =
        b.radios("Drive Rule", "DriveRule",
                 {QStringLiteral("Right-hand side of the street"), QStringLiteral("Left-hand side of the street")},
                 PREF_NUM(Prefs.LayoutParams.DriveRule));
    // A change of choice is reported twice, once for the button switched off and once for the one
    // switched on; only the second counts. During a load the handler does nothing, as the load
    // calls driveRuleWording() itself when all lists are filled.
    connect(DriveRuleGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
      if (on && !InitializeOnly) driveRuleWording();
    });
    // The distance combo is not connected, because unitsChanged() does not read it and no edit on
    // these pages is scaled by it.
    for (QComboBox* c : {VehicleLengthUnitCombo, DiagramSizeUnitCombo, SpeedUnitCombo})
      connect(c, &QComboBox::currentIndexChanged, this, [this] { unitsChanged(); });
  }
  {  // Colors
    OptionsPageBuilder b(*this, pageWidget(PageList, 15));
    ColorRegionList = new QListWidget(b.parent());
    ColorRegionList->setObjectName(QStringLiteral("ColorRegionList"));
    ColorRegionList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ColorRegionList->setItemDelegate(new ColorSwatchDelegate(ColorArray, 0, ColorRegionList));
    for (const char* caption : kColorRegionCaptions) ColorRegionList->addItem(QString::fromLatin1(caption));
    b.layout()->addWidget(ColorRegionList, 1);
    auto* row = new QHBoxLayout;
    auto* selectAll = new QPushButton(QStringLiteral("&Select All"), b.parent());
    auto* clearAll = new QPushButton(QStringLiteral("Clear &All"), b.parent());
    ColorBox = new QPushButton(QStringLiteral("Color..."), b.parent());
    ColorBox->setObjectName(QStringLiteral("ColorBox"));
    row->addWidget(selectAll);
    row->addWidget(clearAll);
    row->addStretch();
    row->addWidget(ColorBox);
    b.layout()->addLayout(row);
    connect(selectAll, &QPushButton::clicked, ColorRegionList, &QListWidget::selectAll);
    connect(clearAll, &QPushButton::clicked, ColorRegionList, &QListWidget::clearSelection);
    connect(ColorRegionList, &QListWidget::currentRowChanged, this, [this] { showRegionColor(); });
    connect(ColorBox, &QPushButton::clicked, this, [this] {
      // With neither a focused nor a selected region there is nothing to colour, so the colour
      // dialog is not opened.
      if (!ColorRegionList->currentItem() && ColorRegionList->selectedItems().isEmpty()) return;
      TColor color = ColorArray[std::max(0, ColorRegionList->currentRow())];
      QColor c = qColor(color);
      if (ExecColorDialog(this, c)) ChooseColor(tColor(c));
    });
  }
  {  // Defaults
    OptionsPageBuilder b(*this, pageWidget(PageList, 16));
    QStringList references;
    for (int i = 0; i < kOffsetReferenceCount; ++i) references << QString::fromLatin1(OffsetReferenceLabels[i]);
    b.combo("Offset &Reference Point", "OffsetReference", references, PREF_NUM(Prefs.DefaultParams.OffsetReference));
    b.number("Average &Vehicle Length (feet)", "FeetPerVehicle", PREF_NUM(Prefs.DefaultParams.FeetPerVehicle), 0.1,
             1000, 4, Scale::Length);
    b.combo("Green &Band Action", "BandAction",
            {QStringLiteral("Continue"), QStringLiteral("Begin"), QStringLiteral("End"), QStringLiteral("Begin & End")},
            PREF_NUM(Prefs.DefaultParams.BandAction));
    b.combo(
        "&Left-Turn Phase", "LeftPhaseSeq",
        {QStringLiteral("None"), QStringLiteral("Leading"), QStringLiteral("Lagging"), QStringLiteral("Lead + Lag")},
        PREF_NUM(Prefs.DefaultParams.LeftPhaseSeq));
    // The index is stored, not the percentage. The choices are therefore copied from the main
    // window's zoom box when there is one, so that an index means the same in both; otherwise "To
    // Fit" and a fixed series stand in.
    QStringList zooms = {QStringLiteral("To Fit")};
    if (CorvantaMainForm && CorvantaMainForm->ScaleBox) {
      zooms.clear();
      for (int i = 0; i < CorvantaMainForm->ScaleBox->count(); ++i) zooms << CorvantaMainForm->ScaleBox->itemText(i);
    } else {
      for (int z : {25, 50, 75, 100, 125, 150, 200, 300, 400}) zooms << QStringLiteral("%1%").arg(z);
    }
    b.combo("&Zoom", "ZoomScale", zooms, PREF_NUM(Prefs.DefaultParams.ZoomScale));
    b.number("Start-up Lost Time (s)", "StartUpLostTime", PREF_NUM(Prefs.DefaultParams.StartUpLostTime), 0, 500, 1);
    b.number("Green Extension (s)", "GreenExtensionTime", PREF_NUM(Prefs.DefaultParams.GreenExtensionTime), 0, 500, 1);
    b.number("Yellow (s)", "YellowTime", PREF_NUM(Prefs.DefaultParams.YellowTime), 0, 200, 1);
    b.number("All Red (s)", "AllRedTime", PREF_NUM(Prefs.DefaultParams.AllRedTime), 0, 100, 1);
    b.number("Flashing Don't Walk (s)", "FlashingDontWalkTime", PREF_NUM(Prefs.DefaultParams.FlashingDontWalkTime), 0,
             100, 1);
    b.number("Advance Warning Flasher Lag (s)", "AdvanceWarningFlasherLagTime",
             PREF_NUM(Prefs.DefaultParams.AdvanceWarningFlasherLagTime), 0, 100, 1);
    b.number("Dispersion Factor", "DispersionFactor", PREF_NUM(Prefs.DefaultParams.DispersionFactor), 0, 9.99, 2);
    b.number("Dispersion Maximum Time (s)", "DispersionTime", PREF_NUM(Prefs.DefaultParams.DispersionTime), 0, 999.9,
             1);
    b.number("Minimum Intersection Extent (feet)", "MinimumIntExtentFt",
             PREF_NUM(Prefs.DefaultParams.MinimumIntExtentFt), 0.1, 1000, 4, Scale::Length);
  }
  {  // Desktop
    OptionsPageBuilder b(*this, pageWidget(PageList, 17));
    b.check("&Hints", "ShowHints", PREF_BOOL(Prefs.DesktopParams.ShowHints));
    b.check("&Tool Bar", "ShowToolbar", PREF_BOOL(Prefs.DesktopParams.ShowToolbar));
    b.check("&Status Bar", "ShowStatusBar", PREF_BOOL(Prefs.DesktopParams.ShowStatusBar));
    b.check(
        "&Balloon Hints after a", "ShowTripLogBalloons",
        [](const PreferenceState& s) { return s.Prefs.DesktopParams.ShowTripLogBalloons(); },
        [](PreferenceState& s, bool on) { s.Prefs.DesktopParams.setShowTripLogBalloons(on); });
    // Whole milliseconds are stored, so a fourth place could not be kept.
    b.number("second pause", "TripLogBalloonPause", PREF_NUM(Prefs.DesktopParams.TripLogBalloonPause), 20, 60000, 3,
             Scale::Milliseconds);
    b.radios("Require Sum to Cycle Length", "BothRingsSumToCycleLength",
             {QStringLiteral("In One Ring"), QStringLiteral("In Both Rings")},
             PREF_NUM(Prefs.DesktopParams.BothRingsSumToCycleLength), true);
    b.radios("Show, on Volumes Page,", "ShowSatFlow",
             {QStringLiteral("Ideal Per-lane Saturation Flow"), QStringLiteral("Actual Total Saturation Flow")},
             PREF_NUM(Prefs.DesktopParams.ShowSatFlow));
    // The buttons run against the field: button 0 stands for flat, which is stored as 1, and
    // button 1 for protruding, stored as 0.
    QButtonGroup* buttonStyle = b.radios(
        "On Timings && Lanes Pages, Use", "FlatMovementButtons",
        {QStringLiteral("Flat Movement Buttons"), QStringLiteral("Protruding Movement Buttons")},
        [](const PreferenceState& s) { return s.Prefs.DesktopParams.FlatMovementButtons ? 0.0 : 1.0; },
        [](PreferenceState& s, double v) { s.Prefs.DesktopParams.FlatMovementButtons = v == 0 ? 1 : 0; });
    // A movement button drawn in the chosen style.
    auto* styleBox = static_cast<QWidget*>(buttonStyle->parent());
    auto* example = new QPushButton(QStringLiteral("Example"), styleBox);
    example->setObjectName(QStringLiteral("MovementButtonExample"));
    example->setAutoDefault(false);
    example->setFocusPolicy(Qt::NoFocus);
    styleBox->layout()->addWidget(example);
    // Connected to the toggling and not to a click, so the example also follows a style set by a
    // load.
    connect(buttonStyle, &QButtonGroup::idToggled, example, [example](int id, bool on) {
      if (on) example->setFlat(id == 0);
    });
    // The field holds 37 or 59, not the button index. Button 1 stands for 37; button 0 stands for
    // 59, and a loaded number other than 37 also selects it.
    IconSetGroup = b.radios(
        "Trip Logging Icons", "TripLogToolbarIcon",
        {QStringLiteral("Default Icon Set"), QStringLiteral("Older Icon Set")},
        [](const PreferenceState& s) { return s.Prefs.DesktopParams.TripLogToolbarIcon == 37 ? 1.0 : 0.0; },
        [](PreferenceState& s, double v) { s.Prefs.DesktopParams.TripLogToolbarIcon = v != 0 ? 37 : 59; }, true);
    // Each set by its pictures, still and recording, beside its button;
    // a picture chooses its set.
    auto* iconBox = static_cast<QWidget*>(IconSetGroup->parent());
    auto* iconRow = static_cast<QBoxLayout*>(iconBox->layout());
    for (int set = 1; set >= 0; --set) {
      // Looked up anew for each set, as pictures already inserted may have moved the buttons. Both
      // pictures of a set are inserted at this same place, the later pushing the earlier to the
      // right; counting k down therefore leaves picture 0 before picture 1.
      const int at = iconRow->indexOf(IconSetGroup->button(set)) + 1;
      for (int k = 1; k >= 0; --k) {
        auto* picture = new QToolButton(iconBox);
        picture->setObjectName(QStringLiteral("TripLogIconSet%1Picture%2").arg(set).arg(k));
        picture->setIcon(TripLoggingSetIcon(set == 1 ? 37 : 59, k == 1));
        picture->setIconSize(QSize(24, 24));
        picture->setAutoRaise(true);
        picture->setFocusPolicy(Qt::NoFocus);
        iconRow->insertWidget(at, picture);
        connect(picture, &QToolButton::clicked, IconSetGroup->button(set),
                [this, set] { IconSetGroup->button(set)->setChecked(true); });
      }
    }
  }
  {  // Warnings
    OptionsPageBuilder b(*this, pageWidget(PageList, 18));
    b.layout()->addWidget(new QLabel(QStringLiteral("Warn me when"), b.parent()));
    WarningList = new QListWidget(b.parent());
    WarningList->setObjectName(QStringLiteral("WarningList"));
    for (const char* caption : kWarningCaptions) {
      auto* item = new QListWidgetItem(QString::fromUtf8(caption), WarningList);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Checked);
    }
    b.layout()->addWidget(WarningList, 1);
    // The whole list is one binding, since one field holds all the rows. A tick means the warning
    // is given, while the field records the suppressed ones; the two helper functions convert
    // between them.
    bind(
        [this](const PreferenceState& s) {
          const auto checks = WarningChecks(s.Prefs.DesktopParams.SuppressedWarnings);
          for (int i = 0; i < kWarningItemCount; ++i)
            WarningList->item(i)->setCheckState(checks[size_t(i)] ? Qt::Checked : Qt::Unchecked);
        },
        [this](PreferenceState& s) {
          std::array<bool, kWarningItemCount> checks{};
          for (int i = 0; i < kWarningItemCount; ++i)
            checks[size_t(i)] = WarningList->item(i)->checkState() == Qt::Checked;
          s.Prefs.DesktopParams.SuppressedWarnings = SuppressedWarningsFromChecks(checks);
        });
  }
  {  // File, Folder & UTDF
    using D = DefaultParamRecord;
    OptionsPageBuilder b(*this, pageWidget(PageList, 19));
    b.check("&Keep a Backup Copy when Overwriting Existing Files, Retaining ", "BackupsOnOverwrite",
            fileFlag(D::NoBackupsOnOverwrite, true));
    b.number("&Prior Versions", "BackupVersionCount", PREF_NUM(Prefs.DefaultParams.BackupVersionCount), 1, 99, 0);
    b.check("&Lock Open Diagram Files against Changes by Others", "FileLocking", fileFlag(D::NoFileLocking, true));
    b.group("Start the File Dialogs in");
    auto* folderRule = new QButtonGroup(this);
    folderRule->setObjectName(QStringLiteral("UseSpecifiedFolder"));
    auto* recent = new QRadioButton(QStringLiteral("The &Most-Recently Used Folder"), b.parent());
    auto* specified = new QRadioButton(QStringLiteral("The &Specified Folder:"), b.parent());
    recent->setObjectName(QStringLiteral("UseSpecifiedFolder0"));
    specified->setObjectName(QStringLiteral("UseSpecifiedFolder1"));
    folderRule->addButton(recent, 0);
    folderRule->addButton(specified, 1);
    auto* folder = new QLineEdit(b.parent());
    folder->setObjectName(QStringLiteral("SpecifiedFolder"));
    b.layout()->addWidget(recent);
    b.layout()->addWidget(specified);
    b.layout()->addWidget(folder);
    b.endGroup();
    connect(folderRule, &QButtonGroup::idToggled, this, [this] { updateEnabling(); });
    bind(
        [folderRule, folder](const PreferenceState& s) {
          // The flag maps straight to the button ids: 1 for the specified folder and 0 for the
          // most recently used one.
          folderRule->button(s.Prefs.DefaultParams.flag(D::UseSpecifiedFolder) ? 1 : 0)->setChecked(true);
          // An empty stored folder does not clear the line edit, so text already there survives a
          // reload.
          if (!s.Prefs.DefaultParams.SpecifiedFolder.empty())
            folder->setText(s.Prefs.DefaultParams.SpecifiedFolder.get());
        },
        [folderRule, folder](PreferenceState& s) {
          s.Prefs.DefaultParams.setFlag(D::UseSpecifiedFolder, folderRule->checkedId() == 1);
          // UTF-8, cut at a character boundary within the field.
          if (folder->text() != s.Prefs.DefaultParams.SpecifiedFolder.get())
            s.Prefs.DefaultParams.SpecifiedFolder.set(folder->text());
        });
    b.radios(
        "Approach Labelling in UTDF Files", "InterCardinalUTDF",
        {QStringLiteral("Strictly Cardinal (NB, SB, EB, WB)"), QStringLiteral("With Inter-cardinal (NE, SW, ...)")},
        [](const PreferenceState& s) { return double(s.Prefs.DefaultParams.flag(D::InterCardinalUTDF)); },
        [](PreferenceState& s, double v) { s.Prefs.DefaultParams.setFlag(D::InterCardinalUTDF, v != 0); });
    b.check("Include this Program's &Parameters in UTDF Files", "CorvantaInUTDF", fileFlag(D::CorvantaInUTDF));
  }
}

// ---------------------------------------------------------------------------

void TOptionsDlg::LoadControlsFromSettings() {
  // Set during the load so that the drive rule handler stays quiet while the controls are only
  // partly filled.
  InitializeOnly = true;
  // A temporary copy of both groups of settings; the bindings read from it and the load changes
  // neither group.
  PreferenceState state{Preferences(), TTandDOptions()};
  for (const auto& b : bindings_) b->Load(state);
  // The colours have no binding, so they are copied here, and StoreControls() copies them back.
  // They must be in place before showRegionColor() below.
  ColorArray = Preferences().DiagramColors;
  // The region focused when the page was last left, also in an earlier opening.
  SaveColorIndex = std::clamp(rememberedColorRegion(), 0, kDiagramAttrCount - 1);
  ColorRegionList->setCurrentRow(SaveColorIndex);
  // The selection is cleared and set again so that just the remembered row is selected, whatever
  // was marked before a reload.
  ColorRegionList->clearSelection();
  ColorRegionList->item(SaveColorIndex)->setSelected(true);
  // Called directly because currentRowChanged is not sent when the row was already current,
  // although its colour may have changed.
  showRegionColor();
  loadReportColumns();
  if (LogoPage) LogoPage->SetLogoSet(&MyNetworkAgencyLogoSet, Preferences().UnitsOfMeasure.DiagramSizeUnit);
  // Needed even if no combo changed: a combo that already showed the loaded unit sends no signal,
  // and the edits must have their factors and captions before the dialog is shown.
  unitsChanged();
  updateEnabling();
  updateLowSpeedRuleText();
  InitializeOnly = false;
  // The handler was silent during the load, so the wording is brought into line with the loaded
  // rule here.
  driveRuleWording();
}

void TOptionsDlg::driveRuleWording() {
  // Rebuilt from the right-hand texts, so switching back and forth is exact.
  const bool lhd = DriveRuleGroup->checkedId() == 1;
  for (int i = 0; i < kDiagramAttrCount; ++i)
    ColorRegionList->item(i)->setText(LeftHandDriveString(QString::fromLatin1(kColorRegionCaptions[i]), false, lhd));
  // Only the item texts are replaced. The chosen index stays, so the wording cannot alter the
  // stored reference point.
  if (auto* references = findChild<QComboBox*>(QStringLiteral("OffsetReference")))
    for (int i = 0; i < references->count() && i < kOffsetReferenceCount; ++i)
      references->setItemText(i, LeftHandDriveString(QString::fromLatin1(OffsetReferenceLabels[i]), false, lhd));
  // combo() returns only the box, so its label is found through the buddy link among the children
  // of the same parent.
  if (auto* phase = findChild<QComboBox*>(QStringLiteral("LeftPhaseSeq")))
    for (QLabel* l : phase->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (l->buddy() == phase) l->setText(LeftHandDriveString(QStringLiteral("&Left-Turn Phase"), false, lhd));
}

// Each binding writes only its own field, so the caller must pass a copy of the current settings;
// fields without a control then keep their values. The colour bin grids are not included, and
// ApplyBtnClick() reads them separately.
void TOptionsDlg::StoreControls(PreferenceState& state) const {
  for (const auto& b : bindings_) b->Store(state);
  state.Prefs.DiagramColors = ColorArray;
}

void TOptionsDlg::updateEnabling() {
  // Works by object name and takes the label along whose buddy is the control. A name that is not
  // found is passed over silently, so a mistyped one shows only as a control that never greys out.
  auto enable = [this](const char* name, bool on) {
    if (QWidget* w = findChild<QWidget*>(QString::fromLatin1(name))) {
      w->setEnabled(on);
      if (QWidget* parent = w->parentWidget())
        for (QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
          if (l->buddy() == w) l->setEnabled(on);
    }
  };
  // A button that does not exist counts as not checked.
  auto checked = [this](const char* name) {
    auto* b = findChild<QAbstractButton*>(QString::fromLatin1(name));
    return b && b->isChecked();
  };
  const bool belowNames = checked("OffsetDisplay1");
  enable("OffsetLines", belowNames);
  enable("LabelOffsetWithLetter", checked("OffsetDisplay2"));
  // Asked as "not hidden", so the three boxes are available for both placements of the offset.
  const bool shown = !checked("OffsetDisplay0");
  for (const char* n : {"ShowOffsetUnits", "ShowOffsetsLock", "ShowOffsetsUnlock"}) enable(n, shown);
  const bool minor = checked("ShowMinorMarker");
  enable("SecondsPerMinorMark", minor);
  const bool ticks = checked("TimeMarkStyle0");
  const bool grid = checked("TimeMarkStyle1");
  enable("MajorTickMarksThickness", ticks);
  // Minor thicknesses need two conditions: their own style must be chosen and minor marks must be
  // shown at all.
  enable("MinorTickMarksThickness", ticks && minor);
  enable("MajorGridLinesThickness", grid);
  enable("MinorGridLinesThickness", grid && minor);
  enable("DistanceLines", checked("ShowDistances"));
  enable("TravelTimeLines", checked("ShowTravelTimes"));
  enable("TripLogBalloonPause", checked("ShowTripLogBalloons"));
  enable("BackupVersionCount", checked("BackupsOnOverwrite"));
  // Names and ID numbers share these lines, so either one is enough.
  enable("IntnNamesLines", checked("LabelIntersectName") || checked("LabelIntersectID"));
  enable("SpecifiedFolder", checked("UseSpecifiedFolder1"));
  // The number of sub colours applies only to smooth contours with a gradient: button 0 of the
  // plotting mode must be chosen, and button 0 of the fill style, "Single Colors", must not.
  enable("ContourSubIntervalCount", checked("TimeSpaceBlocks0") && !checked("ContourFillStyle0"));
  // The combo is tested first, since this function can be called by a toggled control before the
  // combo exists. The value edit is available only for entry 2.
  enable("UserDefinedLowSpeed", LowSpeedRuleCombo && LowSpeedRuleCombo->currentIndex() == 2);
}

// Brings the scaled edits and their captions into the units now chosen in the combos. SetFactor()
// keeps the stored values, so it may run as often as needed without adding rounding errors. An
// index of -1, a combo without a choice, is treated as the first unit.
void TOptionsDlg::unitsChanged() {
  const int length = std::max(0, VehicleLengthUnitCombo->currentIndex());
  const double lengthFactor = DistanceFactorOf(DistUnitIndex(length));
  for (TLimitedScaledEdit* e : lengthEdits_) e->SetFactor(lengthFactor);
  for (auto& [w, caption] : lengthCaptions_)
    setCaption(w, withUnit(caption, DistanceUnitName(0, DistUnitIndex(length))));
  const int size = std::max(0, DiagramSizeUnitCombo->currentIndex());
  // SizeUnitFactor() works the other way round from the length and speed factors, so its
  // reciprocal is passed on.
  for (TLimitedScaledEdit* e : sizeEdits_) e->SetFactor(1.0 / SizeUnitFactor(size));
  for (auto& [w, caption] : sizeCaptions_) setCaption(w, withUnit(caption, SizeUnitName(size)));
  if (LogoPage) LogoPage->SetSizeUnit(size);
  const auto speed = SpeedUnitIndex(std::max(0, SpeedUnitCombo->currentIndex()));
  for (TLimitedScaledEdit* e : speedEdits_) e->SetFactor(SpeedFactorOf(speed));
  for (auto& [w, caption] : speedCaptions_) setCaption(w, withUnit(caption, SpeedUnitAbbreviation(speed)));
  updateLowSpeedRuleText();
}

// Changes only the combos; the settings follow on Apply or OK. The split and offset units are left
// alone, being neither English nor metric.
void TOptionsDlg::SetEnglishUnits() {
  DistanceUnitCombo->setCurrentIndex(int(DistUnitIndex::foot));
  VehicleLengthUnitCombo->setCurrentIndex(int(DistUnitIndex::foot));
  DiagramSizeUnitCombo->setCurrentIndex(0);
  SpeedUnitCombo->setCurrentIndex(int(SpeedUnitIndex::mph));
  // The combos call unitsChanged() only if their index really changes. This last call makes sure
  // of a pass with all of them set, and repeating it does no harm.
  unitsChanged();
}

void TOptionsDlg::SetMetricUnits() {
  DistanceUnitCombo->setCurrentIndex(int(DistUnitIndex::meter));
  VehicleLengthUnitCombo->setCurrentIndex(int(DistUnitIndex::meter));
  // Entry 1 of the size combo is "cm"; SetEnglishUnits() uses entry 0, "inch".
  DiagramSizeUnitCombo->setCurrentIndex(1);
  SpeedUnitCombo->setCurrentIndex(int(SpeedUnitIndex::kph));
  unitsChanged();
}

// ---------------------------------------------------------------------------
// Colors

void TOptionsDlg::showRegionColor() {
  const int region = ColorRegionList->currentRow();
  // The row is -1 while no region is current; the button then keeps its last colour.
  if (region < 0) return;
  const QColor c = qColor(ColorArray[region]);
  ColorBox->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

// The focused region always gets the colour; the selected ones get it only when there are several.
// With rows 3, 4 and 7 selected and the focus on 7, all three change; with the focus on 5 and only
// row 8 selected, just 5 does.
void TOptionsDlg::ChooseColor(TColor color) {
  const int focused = ColorRegionList->currentRow();
  if (focused < 0 && ColorRegionList->selectedItems().isEmpty()) return;
  if (focused >= 0) ColorArray[focused] = color;
  if (ColorRegionList->selectedItems().size() > 1)
    for (QListWidgetItem* item : ColorRegionList->selectedItems()) ColorArray[ColorRegionList->row(item)] = color;
  // The delegates read ColorArray while painting, so a repaint is all that is needed. The
  // saturation flow list is repainted too, as the region may be one of its five.
  ColorRegionList->viewport()->update();
  if (auto* sat = findChild<QListWidget*>(QStringLiteral("SatFlowColorList"))) sat->viewport()->update();
  showRegionColor();
}

void TOptionsDlg::ApplySatFlowScheme(SatFlowScheme scheme) {
  const auto colors = SatFlowSchemeColors(scheme);
  // The five scheme colours go to the regions from 0 - 20% to 80 - 100% in that order, which
  // requires those regions to be consecutive in ColorArray.
  for (int i = 0; i < 5; ++i) ColorArray[DASatFlow_20 + i] = colors[size_t(i)];
  if (auto* sat = findChild<QListWidget*>(QStringLiteral("SatFlowColorList"))) sat->viewport()->update();
  ColorRegionList->viewport()->update();
}

void TOptionsDlg::pageChanged(int page) {
  // Page 15 is Colors. When it is left, its focused row is kept both in the dialog and in the
  // value that outlives it; lastPage_ is needed because the signal names only the new page.
  if (lastPage_ == 15 && page != 15)
    rememberedColorRegion() = SaveColorIndex = std::max(0, ColorRegionList->currentRow());
  if (page == 15) {
    // On return to the page a multiple selection is reduced to the remembered row, so a colour
    // chosen next does not reach regions marked on an earlier visit.
    ColorRegionList->clearSelection();
    ColorRegionList->setCurrentRow(SaveColorIndex);
    if (QListWidgetItem* item = ColorRegionList->item(SaveColorIndex)) item->setSelected(true);
  }
  lastPage_ = page;
}

// ---------------------------------------------------------------------------
// Apply

void TOptionsDlg::ApplyBtnClick() {
  // pageChanged() records the row only when the page is left, so a press of Apply on the page
  // itself has to do it here.
  if (ActivePage() == 15) rememberedColorRegion() = SaveColorIndex = std::max(0, ColorRegionList->currentRow());
  // The old settings are copied before anything is written; the comparisons further down still
  // need them. The new state starts as a second copy, so fields without a control pass through
  // unchanged.
  const PreferenceState before{Preferences(), TTandDOptions()};
  PreferenceState after = before;
  StoreControls(after);
  const PreferenceChanges changes = DetectPreferenceChanges(before.Prefs, after.Prefs);

  // The colour bins and the low-speed rule decide the network view's colouring.
  StopBinsChangedFlag = ReadColorBinGrid(binRows(StopBinGrid), after.TandD.StopColors);
  const bool speedBins = ReadColorBinGrid(binRows(SpeedBinGrid), after.TandD.SpeedColors);
  SpeedSettingsChangedFlag =
      SpeedSettingsChanged({before.TandD.KMLOptions.LowSpeedColorRule, before.TandD.Record.ResumeSpeed,
                            before.TandD.KMLOptions.UserDefinedLowSpeed},
                           {after.TandD.KMLOptions.LowSpeedColorRule, after.TandD.Record.ResumeSpeed,
                            after.TandD.KMLOptions.UserDefinedLowSpeed},
                           speedBins);

  // Written before scales, diagrams and windows are refreshed, so that code which reads the
  // settings while drawing finds the new ones.
  Preferences() = after.Prefs;
  TTandDOptions() = after.TandD;
  if (changes.DriveRule) {
    Doc().LeftHandDrive = after.Prefs.LayoutParams.LeftHandDrive();
    // The menu is rebuilt from its right-hand texts, so either direction reads right.
    PreferenceLoadHost().ReverseDiagramMenuForDriveRule(after.Prefs.LayoutParams);
  }
  if (LogoPage) LogoPage->StoreSelectedLogo();
  // Measured before the Assign; afterwards the old height could no longer be found for the
  // comparison.
  const double logoHeightBefore = DocumentAgencyLogoSet().HeaderFooterVertSizeInch();
  DefaultAgencyLogoSet().Assign(MyNetworkAgencyLogoSet);
  // A document logo that defers to the preferences' one changes with it.
  NotifyLogoHeightChange(logoHeightBefore);

  // Desktop.
  if (CorvantaMainForm) {
    if (CorvantaMainForm->CommandSet) CorvantaMainForm->CommandSet->ApplyShowHints();
    if (QAction* hints =
            CorvantaMainForm->CommandSet ? CorvantaMainForm->CommandSet->Action(QStringLiteral("ViewHints")) : nullptr)
      hints->setChecked(after.Prefs.DesktopParams.ShowHints != 0);
  }
  // The pause is stored in whole milliseconds, the unit of the timer, so no conversion is needed
  // here; only the edit on the Desktop page shows seconds.
  if (VoDataModule) VoDataModule->TripLogPointTimer.setInterval(after.Prefs.DesktopParams.TripLogBalloonPause);
  SetTripLoggingIconSet(after.Prefs.DesktopParams.TripLogToolbarIcon);

  // The diagrams.
  DiagramList& diagrams = Diagrams();
  if (!diagrams.IsEmpty()) {
    // Scales are worked out again only when a change affects them. The redraw after this block
    // happens in either case, since colours and labels may have changed without a new scale.
    if (changes.Rescale()) {
      for (int i = 0; i < diagrams.Count(); ++i) {
        TDiagramRoute& route = *diagrams.At(i);
        if (changes.VerticalText) {
          for (size_t p = 0; p < route.DiagramTimingPlan.size(); ++p) {
            TDiagramTimingPlanRecord& plan = route.DiagramTimingPlan[p];
            // A vertical scale that the user has locked is kept, even if the text around it now
            // takes a different amount of room.
            if (plan.AutoVScale == AVLocked) continue;
            // A diagram may have more timing plans than the network list; a plan without a
            // counterpart is given a cycle length of 0.
            const double cycle = p < Doc().NetworkTimingPlan.size() ? Doc().NetworkTimingPlan[p].CycleLength : 0;
            ResetVScale(plan, route.CharacterFont, cycle);
            // The scales belong to the document, so changing them through the preferences marks
            // the document as unsaved.
            Doc().DocumentSaved = false;
          }
        }
        // Unlike the vertical scale, which is decided for each plan, the horizontal one is common
        // to the route, and it is renewed only where it is automatic.
        if ((changes.HorizontalText || changes.NewStandardHScale) && route.DiagramStatic.AutoHScale) {
          ResetHScale(route, route.CharacterFont, route.DiagramStatic);
          ResetFirstDistance(route);
          Doc().DocumentSaved = false;
        }
      }
      // Runs after the loop, when all the routes have their new scales.
      SynchronizeTheScales(nullptr);
    }
    for (int i = 0; i < diagrams.Count(); ++i) diagrams.At(i)->RedrawDiagram();
  }
  if (CorvantaMainForm) CorvantaMainForm->EnableDiagramButtons();
  if (TNetworkView* view = TNetworkView::NetworkView;
      view && NetworkViewNeedsRepaint(changes, SpeedSettingsChangedFlag, StopBinsChangedFlag,
                                      NetworkViewShowsFrom(Doc().NetworkStatic)))
    view->PaintBox()->update();
  // The open intersection editor shows its values in the new units.
  const UnitsOfMeasureRecord& ub = before.Prefs.UnitsOfMeasure;
  // The editor is refreshed only if the distance, speed or vehicle length unit changed; other
  // changes on the Units page leave it alone.
  const UnitsOfMeasureRecord& ua = after.Prefs.UnitsOfMeasure;
  if (TEditIntersectionDlg* editor = EditIntersectionDlg();
      editor && (ub.DistanceUnit != ua.DistanceUnit || ub.SpeedUnit != ua.SpeedUnit ||
                 ub.VehicleLengthUnit != ua.VehicleLengthUnit))
    editor->UnitsOfMeasureChanged();
}

// ---------------------------------------------------------------------------
// Closing

void TOptionsDlg::done(int result) {
  // QDialog sends OK, Cancel and Escape all through done(), so this is the one place for closing
  // work. On OK the settings are applied first, as the save functions after it write the applied
  // values.
  if (result == QDialog::Accepted) {
    ApplyBtnClick();
    SaveConfiguration();
    SaveHeaderFooterOptions();
    SaveTTandDOptions();
    ReportExpressions().SaveReportExpressions();
  } else {
    // The report columns are edited in the shared collection and not in a copy, so leaving without
    // OK reads the saved ones again.
    ReportExpressions().LoadReportExpressions();
  }
  if (ApplicationDataModule) {
    // The window position and tree width are saved on Cancel too. The single number matches the
    // one extra value that the constructor asks for.
    const auto* splitter = findChild<QSplitter*>(QStringLiteral("PreferencesSplitter"));
    ApplicationDataModule->SaveWindowPosition(QString::fromLatin1(kPreferencesIdent), this,
                                              {splitter ? splitter->sizes().value(0) : 0});
  }
  if (ActivePage() == 15) rememberedColorRegion() = std::max(0, ColorRegionList->currentRow());
  // Converts the page to its node, for example page 15 to node 16, Colors. Page 0 becomes node 1,
  // Offsets, rather than its parent Layout, which shows the same page. This relies on the order of
  // kNodes.
  LastPreferencesNode = ActivePage() + 1;
  QDialog::done(result);
}

void ShowPreferencesDialog(QWidget* owner, int node) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // A negative node means "where the user was last"; otherwise the given node replaces the
  // remembered one before the constructor reads it.
  if (node >= 0) LastPreferencesNode = node;
  auto dlg = std::make_unique<TOptionsDlg>(owner);
  // Set only after construction, so column notices that arrive while the pages are being built are
  // not passed to an unfinished dialog.
  OptionsDlg = dlg.get();
  QApplication::restoreOverrideCursor();
  ExecDialog(*dlg);
  // Cleared while the dialog still exists; it is destroyed on return, and the listener must not
  // find a stale pointer.
  OptionsDlg = nullptr;
}

void InstallPreferencesDialog() {
  // The collection tells the open dialog of added and freed columns.
  struct OpenDialogColumns : IReportColumnListener {
    // Does nothing while the dialog is closed; the next opening loads the columns from the
    // collection anyway.
    void ExpressionAdded(TReportExpression& e) override {
      if (OptionsDlg) OptionsDlg->ColumnAdded(e);
    }
    void ExpressionRemoved(TReportExpression& e) override {
      if (OptionsDlg) OptionsDlg->ColumnRemoved(e);
    }
  };
  // Static because its address is handed to the collection and is used long after this function
  // has returned.
  static OpenDialogColumns columns;
  SetReportColumnListener(&columns);
}
