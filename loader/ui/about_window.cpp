#include "ui/about_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <cmath>

#include "ui/window_fonts.h"

TForm2* Form2 = nullptr;

namespace quilmet {

QStringList UsageTextLines() {
  static const char* const kLines[] = {
      "Tento program je určen pro nekomerční účely a ",
      "slouží ke snadnému editování flash a eeprom paměti ",
      "mikrokontrolérů PIC16F876 a PIC16F877 pomocí ",
      "rozhraní RS-232. Ke správné funkci je zapotřebí ",
      "ZAVADĚČ, naprogramovaný do paměti ",
      "mikrokontroléru.",
      "______________________________________",
      "",
      "OVLÁDÁNÍ:",
      "",
      "\"volat ZAVADĚČ\" / \"Ukončit ZAVADĚČ\" - Přihlášení ",
      "a odhlášení zavaděče. Při přihlašování je nutno po ",
      "kliknutí na tlačítko \"Volat ZAVADĚČ\" vyresetovat ",
      "mikrokontrolér.",
      "",
      "\"zapsat PROG.\" - zápis do mikrokontroléru. Zdrojem ",
      "je HEX soubor.",
      "",
      "\"zapsat DATA\" - zápis do mikrokontroléru. Zdrojem ",
      "je soubor speciálního binárního formátu.",
      "",
      "\"číst  DATA\" - čtení z mikrokontroléru. Výstupem je ",
      "soubor speciálního binárního formátu. Políčka \"od\" a ",
      "\"do\" definují počáteční a koncovou adresu. Paměť ",
      "eeprom je namapována do oblasti 1E00 až 1EFF.",
      "",
      "\"otevřít PROG.\" - načtení vstupu z HEX souboru.",
      "",
      "\"otevřít DATA\" - načtení vstupu ze souboru ",
      "speciálního binárního formátu. Tento formát je ",
      "definován následovně : prvky souboru jsou typu ",
      "UNSIGNED LONG. První prvek obsahuje počet ",
      "zápisů. Jeden zápis je dvojice prvků, kde první",
      "určuje adresu v paměti a druhý určuje hodnotu v ",
      "paměti na této adrese. Celý soubor tak sestává z ",
      "prvního prvku (počet zápisů) a posloupnosti zápisů ",
      "(dvouprvkové).",
      "",
      "\"otevřít výstup\" - otevření souboru pro výstup, opět ",
      "ve speciálním binárním formátu.",
      "",
      "\"COM port\" - volba správného portu, na který je ",
      "mikrokontrolér připojen.",
      "",
      "\"rychlost portu\" - nastavení rychlosti portu v baudech",
      "",
      "_________________________________________",
      "",
      "MENU:",
      "",
      "\"Pracovní plocha\":",
      "ukládání a načítání pracovní plochy, včetně nastavení ",
      "vstupů a výstupu.",
      "",
      "\"Nastavení\" :",
      "\"Automatická aktualizace\" - před každým zápisem ",
      "je zdrojový soubor automaticky znovu načten. ",
      "\"Ověřování zápisu\" a \"Ověřování čtení\" - běhen ",
      "zápisu a čtení dat bude současně probíhat kontrolní ",
      "čtení. Zpomaluje to proces, ale zvyšuje bezpečnost ",
      "při špatném spojení.",
  };
  QStringList lines;
  for (const char* line : kLines) lines << QString::fromUtf8(line);
  return lines;
}

}  // namespace quilmet

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  using quilmet::WindowFont;
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Form2"));
  // A fixed dialog frame: no minimise, maximise or help box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  setFixedSize(427, 400);
  QPalette window_palette = palette();
  window_palette.setColor(QPalette::Window, window_palette.color(QPalette::Button));
  setPalette(window_palette);
  setAutoFillBackground(true);
  setFont(WindowFont(11, false));

  Label1 = new QLabel(QStringLiteral("VELMOR 16"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(128, 8, 184, 37);
  Label1->setFont(WindowFont(32, true));
  quilmet::SizeToText(Label1);
  quilmet::SetTextColour(Label1, quilmet::kNavy);

  Label2 = new QLabel(QStringLiteral("tým quilmet, 2026"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(128, 48, 182, 16);
  Label2->setFont(WindowFont(13, true));
  quilmet::SizeToText(Label2);
  quilmet::SetTextColour(Label2, quilmet::kGreen);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setGeometry(8, 72, 409, 273);
  // Every line fits beside the vertical scroll bar: with a wider font than the
  // text was written for, the font is made smaller instead of the lines
  // needing sideways scrolling.
  const int text_room =
      RichEdit1->width() - 2 * RichEdit1->frameWidth() -
      RichEdit1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, RichEdit1) -
      2 * static_cast<int>(std::ceil(RichEdit1->document()->documentMargin()));
  RichEdit1->setFont(quilmet::FitFont(WindowFont(16, false), quilmet::UsageTextLines(), text_room));
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  RichEdit1->setPlainText(quilmet::UsageTextLines().join(QLatin1Char('\n')));
  QTextCursor cursor(RichEdit1->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.mergeBlockFormat(centred);
  RichEdit1->setReadOnly(true);
  RichEdit1->moveCursor(QTextCursor::Start);
  QPalette text_palette = RichEdit1->palette();
  text_palette.setColor(QPalette::Base, window_palette.color(QPalette::Window));
  RichEdit1->setPalette(text_palette);

  Button1 = new QPushButton(QStringLiteral("Zavřít"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(136, 360, 129, 33);
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

  setTabOrder(RichEdit1, Button1);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void TForm2::ShowAbout() {
  setEnabled(true);
  show();
  raise();
  activateWindow();
}

void TForm2::Button1Click() {
  hide();
  setEnabled(false);
}
