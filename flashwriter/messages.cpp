// The error texts and status lines of the flash writer, as the dialog shows
// them (UTF-8).
#include "flashwriter/flash.h"

#include <cstdio>

namespace qzflash {

namespace {

// Several rows share one text, such as 70 and 306, so the number is what tells two errors apart.
struct ErrorRow {
    int number;
    const char* text;   // after "Err:%04d "
};

// Rows are found by number, not by position, so gaps are harmless and the order shows only in
// error_numbers(). Each number appears once. If one were repeated, the later row would win in
// error_message().
constexpr ErrorRow kErrors[] = {
    {10, "書き込みエラー"},
    {30, "ファイルが選択されていません"},
    {40, "ビットレート調整終了の合図を受信できませんでした"},
    {41, "ビットレート調整終了の合図が違います"},
    {42, "0x55を送信した後の0xAAが受信されませんでした"},
    {43, "0x55を送信した後に0xAA以外を受信しました"},
    {50, "COMポートが選択されていません"},
    {51, "ターゲットからの応答がありません(1)"},
    {52, "エコーバックが違います(1)"},
    {53, "ターゲットからの応答がありません(2)"},
    {54, "エコーバックが違います(2)"},
    {55, "ターゲットからの応答がありません(3)"},
    {56, "エコーバックが違います(3)"},
    {60, "消去完了の合図を受信できませんでした"},
    {61, "消去完了の合図が違います"},
    {70, "パラメータが不正"},
    {100, "レコードがありません"},
    {101, "レコードが異常です"},
    {102, "レコードタイプが異常です"},
    {103, "ファイルが見つかりません"},
    {104, "ロードデータがバッファサイズを越えました"},
    {105, "拡張子が *.mot, *.qzf 以外です"},
    {201, "COMポートのオープンに失敗しました"},
    {202, "COMポートのパラメータの変更が出来ません"},
    {203, "COMポートは既に開かれています"},
    {210, "受信エラー"},
    {211, "受信データがありません"},
    {212, "送信エラー"},
    {213, "送信データがありません"},
    {214, "受信バッファをクリアできませんでした"},
    {300, "IDコードを受信できませんでした"},
    {301, "IDコードが違います"},
    {302, "コマンド実行終了コードが帰ってきません"},
    {303, "コマンド実行エラー"},
    {304, "受信データがありません"},
    {305, "受信エラー"},
    {306, "パラメータが不正"},
    {307, "コマンド実行エラー"},
};

// Stands in for the text of a number that has no row, so that the dialog still shows the number.
constexpr const char* kOtherError = "エラーです";

} // namespace

const char* const kStatusBoot = "ブートモード起動中";
const char* const kStatusTransfer = "書き込み制御プログラム転送中";
const char* const kStatusErase = "フラッシュメモリ消去中";
const char* const kStatusDone = "書き込み完了";
const char* const kStatusFailed = "書き込み出来ませんでした";
const char* const kMessagePowerOn = "書き込みスイッチを切り替えて電源を入れて下さい";
const char* const kMessagePowerOff = "電源を切ってから書き込みスイッチを元に戻して下さい";

// Never fails: an unknown number keeps the general text set before the search.
std::string error_message(int number) {
    const char* text = kOtherError;
    for (const ErrorRow& row : kErrors)
        if (row.number == number) text = row.text;
    // The longest head, "Err:", an 11-character int and a space, fits in 32 bytes. 40 gives
    // "Err:0040 ".
    char head[32];
    std::snprintf(head, sizeof head, "Err:%04d ", number);
    return std::string(head) + text;
}

std::vector<int> error_numbers() {
    std::vector<int> out;
    for (const ErrorRow& row : kErrors) out.push_back(row.number);
    return out;
}

std::string writing_status(std::uint32_t address) {
    char buf[64];
    // The address is padded to eight digits, so 0x1000 ends the line as h'00001000. The cast gives
    // %X the unsigned int it requires.
    std::snprintf(buf, sizeof buf, "書き込み中 h'%08X", static_cast<unsigned>(address));
    return buf;
}

} // namespace qzflash
