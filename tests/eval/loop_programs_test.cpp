// `for` loops run round after round from their parts' programs: what they
// leave must be what the statements would, when a part hands a round back
// to the evaluator part-way, when the loop's variables live in another frame
// each time it starts, and when an error ends it.
#include "eval/script_fixture.h"

namespace tolv::tests {
namespace {

TEST_F(ScriptTest, PlannedLoopsLeaveWhatTheirStatementsWould) {
    const ScriptCase cases[] = {
        // An element becomes a Float for a hundred rounds: the second part
        // gives those rounds back, and the parts before and after it run once.
        {"function f() { var e = [1, 2, 3]; var f = []; for (var q = 0; q < 300; q++) f[q] = q >= 100 && q < 200 ? "
         "2.5 : 2; var s = 0; var t = 0; var u = 0; for (var k = 0; k < 300; k++) { "
         "u += 1; s = s + e[k % 3] * 2; t = t + (k % 5); e[1] = f[k]; } "
         "console.log(s, ' ', t, ' ', u, ' ', e); } f();",
         "1233.0 600 300 [1,2,3]\n", ""},
        // Counters of every form: a declared global, `--w`, a Float counter
        // (its step is the evaluator's), a step written as an assignment.
        {"var g = 0; var gs = 0; function f() { for (g = 0; g < 50; g++) gs = gs + g * 3; var c = 0; "
         "for (var y = 0.5; y < 40; y++) c = c + 1 * 2; var d = 0; for (var w = 100; w > 0; --w) d = d + w % 7; "
         "var q = 0; for (var v = 0; v < 10; v = v + 3) q += v * v; console.log(g, ' ', gs, ' ', c, ' ', y, ' ', "
         "d, ' ', w, ' ', q, ' ', v); } f();",
         "50 3675 80 40.5 297 0 126 12\n", ""},
        // The same loop in frames of many depths: its variables are found
        // again each time it starts.
        {"function rec(n) { var s = 0; for (var i = 0; i < n; i++) s = s + i * 2; "
         "return n > 0 ? s + rec(n - 1) : s; } console.log(rec(30));",
         "8990\n", ""},
        // A top-level loop on globals, and one whose counter becomes a
        // Float half-way (the plan gives up until it is dropped).
        {"var t = 0; for (var i = 0; i < 100; i++) t = t + (i & 7); var z = 0; "
         "for (var j = 0; j < 200; j++) { z = z + (j % 3); if (j == 150) j = 150.5; } console.log(t, ' ', z, ' ', j);",
         "342 223.5 200.5\n", ""},
        // A nested loop's plan started from an outer loop, the outer row
        // replaced on the way; an element and an entry as targets.
        {"function f() { var m = [[1, 2], [3, 4], [5, 6]]; var o = {n: 0}; var total = 0; "
         "for (var a = 0; a < 3; a++) { if (a == 1) m[2] = [50, 60]; "
         "for (var b = 0; b < 2; b++) { m[a][b] = m[a][b] * 10 + a; o.n += m[2][b]; total = total + m[a][b]; } } "
         "console.log(m, ' ', o.n, ' ', total); } f();",
         "[[10,20],[31,41],[502,602]] 1225 1206\n", ""},
        // `if` statements of one statement a side; an element that becomes a
        // Float makes a condition and a branch give their statement back.
        {"function f() { var a = []; for (var i = 0; i < 300; i++) a.push((i * 37) % 101); var fl = [2.5]; "
         "var max = 0; var evens = 0; var odds = 0; var big = 0; var s = 0; var u = 0; for (var k = 0; k < 300; k++) { "
         "u += 1; if (a[k] > max) max = a[k]; if (a[k] % 2 == 0) evens++; else { odds += 1; } "
         "if (k == 150) a[k + 1] = fl[0]; s = s + k; if (s > 10000) { big++; } } "
         "console.log(max, ' ', evens, ' ', odds, ' ', big, ' ', s, ' ', u); } f();",
         "100 151 149 159 44850 300\n", ""},
        // A variable takes another's value or a literal: the value itself,
        // shared, so a counter that shares its number is not stepped in place.
        {"function f() { var a = 0; var b = 1; var t = 0; var s = 'x'; var keep = ''; var z = 5; "
         "for (var i = 0; i < 40; i++) { t = a + b; a = b; b = t; keep = s; z = 0; z += i; } "
         "var p = 1000; var q = 0; var w = [1, 2, 3]; for (var k = 0; k < 10; k++) { q = p; p++; if (k == 5) { w = q; } } "
         "console.log(a, ' ', b, ' ', keep, ' ', z, ' ', p, ' ', q, ' ', w); } f();",
         "102334155 165580141 x 39 1010 1009 1005\n", ""},
        // `while` loops: a block, one statement, a counter that becomes a Float.
        {"function f() { var i = 0; var s = 0; var a = [3, 4, 5]; while (i < 2000) { s = s + a[i % 3] * 2; i++; } "
         "var j = 10; while (j > 0) j--; var k = 0; while (k < 10) { k += 3; } var q = 0; "
         "while (q < 300) { q++; if (q == 5) q = 2.5; } console.log(s, ' ', i, ' ', j, ' ', k, ' ', q); } f();",
         "15998 2000 0 12 300.5\n", ""},
        // Loops made at run time, their cells freed and taken again.
        {"function f() { var z = 0; var r = ''; for (var n = 0; n < 6; n++) { "
         "eval(n % 2 ? 'for (var q = 0; q < n; q++) z = z + q * 2' : 'for (var p = n; p > 0; p--) z = z - p'); "
         "r += z + ','; } console.log(r); } f();",
         "0,0,-3,3,-7,13,\n", ""},
        // Errors in the condition and in the body after many good rounds,
        // and in a constant counter.
        {"function f() { var s = 0; for (var i = 0; i < 100 + 100 / (60 - i); i++) s = s + i; } f();", "", "2330"},
        {"function f() { var a = [1, 2, 3]; var s = 0; for (var i = 0; i < 10; i++) s = s + a[i] * 2; } f();", "",
         "2310"},
        {"function f() { for (const k = 0; k < 3; k++) {} } f();", "", "2200"},
    };
    check(cases);
}

// More variables than a plan has places for: the loop runs as it always did.
TEST_F(ScriptTest, LoopOfManyVariablesRunsUnplanned) {
    std::string script = "function f() { var total = 0; ";
    for (int v = 0; v < 40; ++v) script += "var v" + std::to_string(v) + " = " + std::to_string(v) + "; ";
    script += "for (var i = 0; i < 5; i++) { ";
    for (int v = 0; v < 40; ++v) script += "v" + std::to_string(v) + " = v" + std::to_string(v) + " * 2 + i; ";
    script += "} for (var k = 0; k < 40; k++) total = total + eval('v' + k); console.log(total); } f();";
    ScriptOutcome r = run(script);
    EXPECT_EQ(r.error_code, "");
    EXPECT_EQ(r.output, "26000\n");
}

TEST_F(ScriptTest, PlannedLoopBodyErrorKeepsItsPosition) {
    ScriptOutcome r = run(
        "function f() {\n"
        "  var d = [4, 2, 1, 0]; var q = 0;\n"
        "  for (var i = 0; i < 4; i++) {\n"
        "    q = q + i;\n"
        "    q = q + (i + 1) * (8 / d[i]);\n"
        "  }\n"
        "}\n"
        "f();\n");
    EXPECT_EQ(r.error_code, "2330");
    // The index read last before the division, as the cells report it.
    EXPECT_NE(r.error_message.find(":5:29)"), std::string::npos) << r.error_message;
}

TEST_F(ScriptTest, PlannedLoopConditionErrorKeepsItsPosition) {
    ScriptOutcome r = run("function f() {\n  var s = 0;\n  for (var i = 0; i < 100 + 100 / (60 - i); i++) s = s + i;\n}\nf();\n");
    EXPECT_EQ(r.error_code, "2330");
    EXPECT_NE(r.error_message.find(":3:39)"), std::string::npos) << r.error_message;
}

}  // namespace
}  // namespace tolv::tests
