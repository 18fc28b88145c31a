// FLTK widgets for the flash writer's dialogs. Positions and sizes are the
// dialog's layout units, scaled to pixels.
#include "flashwriter/gui/fltk_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>

#include <string>

namespace qzflash {

namespace {

constexpr int kScaleX = 2;
constexpr int kScaleY = 2;
constexpr int kMenuHeight = 24;
constexpr int kFontSize = 12;

int X(int du) { return du * kScaleX; }
int Y(int du) { return du * kScaleY + kMenuHeight; }
int W(int du) { return du * kScaleX; }
int H(int du) { return du * kScaleY; }

// Control ids of the dialog, kept as the widgets' user data.
enum ControlId { kFileField = 1004, kBrowse = 1005, kPortCombo = 1001, kWrite = 1002,
                 kExit = 1003, kStatusLine = 1007 };

const char* const kMainCaption = "QZFLASH-1 Write";
const char* const kAboutCaption = "qzflashのﾊﾞｰｼﾞｮﾝ情報";
const char* const kAboutMenuEntry = "qzflash のﾊﾞｰｼﾞｮﾝ情報(&A)...";
// The three filters: record files, S-record files, .qzf files. The chooser
// takes the pattern from the parentheses; extensions match in either case.
const char* const kFileFilter =
    "writing files (*.{[Mm][Oo][Tt],[Qq][Zz][Ff]})\t"
    "S Record Format (*.[Mm][Oo][Tt])\t"
    "Marsh Tronic Format (*.[Qq][Zz][Ff])";

// The program icon: a chip with its pins.
const char* const kIconXpm[] = {
    "16 16 3 1", "  c None", ". c #202020", "x c #C0C0C0",
    "   x x x x x x  ", "   x x x x x x  ", "  ............  ", "xx............xx",
    "  ............  ", "xx....xxxx....xx", "  ...x....x...  ", "xx...x........xx",
    "  ...x........  ", "xx...x....x..xx ", "  ....xxxx....  ", "xx............xx",
    "  ............  ", "xx............xx", "   x x x x x x  ", "   x x x x x x  ",
};

class MainDialog;

// The window calls back on its first paint: the write of a command line
// that named both the file and the port starts there, once.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
    MainDialog* owner = nullptr;
    void draw() override;
};

class MainDialog : public DialogView {
public:
    explicit MainDialog(const StartOptions& start);
    ~MainDialog() override { delete window_; }   // the window owns its widgets
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;
    int run();

    std::string file_text() override { return file_->value() ? file_->value() : ""; }
    void set_file_text(const std::string& text) override { file_->value(text.c_str()); repaint(); }
    std::string port_text() override { return port_->value() ? port_->value() : ""; }
    void show_status(const std::string& text) override {
        status_->value(text.c_str());
        repaint();
    }
    void message_box(const std::string& text) override { fl_message("%s", text.c_str()); }
    // The dialog's events keep flowing while the sequence sends and waits
    // for the target; EXIT or closing the window ends the sequence.
    bool keep_alive() override {
        Fl::check();
        return !exit_asked_;
    }

    void first_paint();

private:
    void repaint() {
        window_->redraw();
        Fl::flush();
    }
    void write();
    void set_writing(bool writing);
    void browse();
    void exit();
    static void about();

    DialogWindow* window_;
    Fl_Menu_Bar* menu_;
    Fl_Button* browse_;
    Fl_Button* write_;
    Fl_Output* file_;
    Fl_Input_Choice* port_;
    Fl_Output* status_;
    bool auto_start_;
    bool writing_ = false;
    bool exit_asked_ = false;
};

Fl_Pixmap& program_icon() {
    static Fl_Pixmap icon(kIconXpm);
    return icon;
}

void DialogWindow::draw() {
    Fl_Double_Window::draw();
    if (owner) owner->first_paint();
}

void MainDialog::first_paint() {
    if (!auto_start_) return;
    auto_start_ = false;
    // Run after the paint has finished, on the same thread.
    Fl::add_timeout(0.0, [](void* self) { static_cast<MainDialog*>(self)->write(); }, this);
}

void MainDialog::write() {
    if (writing_) return;
    set_writing(true);
    write_sequence(*this, open_serial);
    set_writing(false);
    // EXIT during the write: the sequence has closed the port.
    if (exit_asked_) window_->hide();
}

// While a write runs only EXIT (and closing the window) take effect: the
// other controls are greyed, so that no second dialog opens in the middle
// of the sequence and the names it works with stay as they were.
void MainDialog::set_writing(bool writing) {
    writing_ = writing;
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(menu_), static_cast<Fl_Widget*>(browse_),
                         static_cast<Fl_Widget*>(write_), static_cast<Fl_Widget*>(port_)}) {
        if (writing) w->deactivate();
        else w->activate();
    }
    repaint();
}

// EXIT, or the window closed: during a write the sequence ends first.
void MainDialog::exit() {
    if (writing_) exit_asked_ = true;
    else window_->hide();
}

void MainDialog::browse() {
    Fl_File_Chooser chooser(".", kFileFilter, Fl_File_Chooser::SINGLE, "Open");
    chooser.show();
    while (chooser.shown()) Fl::wait();
    if (chooser.value() && chooser.count() > 0) set_file_text(chooser.value());
}

void MainDialog::about() {
    Fl_Double_Window box(W(235), H(55), kAboutCaption);
    box.set_modal();
    Fl_Box icon(W(11), H(17), 32, 32);
    icon.image(program_icon());
    Fl_Return_Button ok(W(178), H(7), W(50), H(14), "OK");
    ok.callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    box.end();
    box.show();
    while (box.shown()) Fl::wait();
}

MainDialog::MainDialog(const StartOptions& start) : auto_start_(start.auto_start) {
    window_ = new DialogWindow(W(171), H(61) + kMenuHeight, kMainCaption);
    window_->owner = this;

    auto* menu = menu_ = new Fl_Menu_Bar(0, 0, W(171), kMenuHeight);
    menu->textsize(kFontSize);
    Fl_Menu_Item items[] = {
        {kAboutMenuEntry, 0, [](Fl_Widget*, void*) { MainDialog::about(); }, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    menu->copy(items);

    auto* file_label = new Fl_Box(X(7), Y(9), W(12), H(8), "File");
    file_label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    file_ = new Fl_Output(X(26), Y(7), W(122), H(12));
    file_->user_data(reinterpret_cast<void*>(static_cast<long>(kFileField)));
    file_->value(start.file.c_str());
    auto* browse = browse_ = new Fl_Button(X(152), Y(7), W(10), H(12), "...");
    browse->callback([](Fl_Widget*, void* self) { static_cast<MainDialog*>(self)->browse(); }, this);

    auto* port_label = new Fl_Box(X(7), Y(32), W(33), H(8), "COM Port");
    port_label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    port_ = new Fl_Input_Choice(X(41), Y(30), W(52), H(12));
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"})
        port_->add(name);
    port_->value(start.port.c_str());

    auto* write = write_ = new Fl_Return_Button(X(97), Y(29), W(30), H(14), "WRITE");
    write->callback([](Fl_Widget*, void* self) { static_cast<MainDialog*>(self)->write(); }, this);
    auto* exit = new Fl_Button(X(132), Y(29), W(30), H(14), "EXIT");
    exit->callback([](Fl_Widget*, void* self) { static_cast<MainDialog*>(self)->exit(); }, this);

    status_ = new Fl_Output(X(0), Y(49), W(170), H(12));
    status_->box(FL_THIN_DOWN_BOX);
    window_->end();
    window_->callback([](Fl_Widget*, void* self) { static_cast<MainDialog*>(self)->exit(); }, this);

    for (int i = 0; i < window_->children(); ++i) {
        Fl_Widget* w = window_->child(i);
        w->labelsize(kFontSize);
        if (auto* in = dynamic_cast<Fl_Input_*>(w)) in->textsize(kFontSize);
    }
    port_->textsize(kFontSize);
    port_->input()->textsize(kFontSize);
    port_->menubutton()->textsize(kFontSize);
}

int MainDialog::run() {
    window_->show();
    while (window_->shown()) Fl::wait();
    return 0;
}

// The dialog's texts are Japanese: the normal face becomes the first
// installed font family that has the glyphs, when one is there.
void choose_japanese_font() {
    static const char* const kFamilies[] = {
        "Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic", "IPAPGothic", "IPAGothic", "VL PGothic",
        "VL Gothic", "TakaoPGothic", "Noto Sans CJK", "Droid Sans Fallback", "WenQuanYi Zen Hei",
        "Noto Serif CJK JP",
    };
    Fl_Font count = Fl::set_fonts(nullptr);
    for (const char* family : kFamilies) {
        for (Fl_Font f = 0; f < count; ++f) {
            const char* name = Fl::get_font(f);
            // Plain faces carry a blank before the family name.
            if (name && name[0] == ' ' && std::string(name + 1) == family) {
                Fl::set_font(FL_HELVETICA, name);
                return;
            }
        }
    }
}

} // namespace

int run_main_dialog(const StartOptions& start) {
    choose_japanese_font();
    Fl::scheme("gtk+");
    fl_close = "OK";
    fl_message_title_default("qzflash");
    MainDialog dialog(start);
    return dialog.run();
}

} // namespace qzflash
