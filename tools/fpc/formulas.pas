{ The formulas of bench/formulas_vs_fpc.cpp as Free Pascal compiles them:
  Variant variables and Variant arithmetic, the result as a Variant (core)
  and as its text (VarToStr, as the document shows it). Prints one line per
  formula: name, nanoseconds of thread CPU time per core evaluation and per
  text evaluation. Arguments name the formulas to run (F1 ... F5), all when
  there are none. Built by tools/build_fpc_formulas.sh. }
{$mode delphi}
program formulas;

uses SysUtils, Variants, Math, Linux, UnixType;

type
  TFormula = function: Variant;

var
  DX, DY, A, B, C, N, R: Variant;
  Sink: Variant;
  SinkText: string;

function F1: Variant; begin Result := DX / 2 + A * 3; end;
function F2: Variant; begin Result := (DX - 2 * B) / (N - 1); end;
function F3: Variant; begin Result := Sqrt(DX * DX + DY * DY) - R; end;
function F4: Variant; begin Result := Round((DX - A - B) / C) * C + A; end;
function F5: Variant; begin Result := DX / 2 + DY / 2 - A * B + C; end;

function NowNs: Int64;
var ts: timespec;
begin
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, @ts);
  Result := Int64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
end;

// Nanoseconds per call: the best of five runs of at least 0.1 s each.
function Measure(f: TFormula; text: Boolean): Double;
var i, loops: Int64; t0, t: Int64; run: Integer; best: Double;
begin
  loops := 1000;
  best := 0;
  run := 0;
  repeat
    t0 := NowNs;
    if text then
      for i := 1 to loops do SinkText := VarToStr(f())
    else
      for i := 1 to loops do Sink := f();
    t := NowNs - t0;
    if t < 100000000 then
      loops := loops * 2
    else begin
      if (run = 0) or (t / loops < best) then best := t / loops;
      Inc(run);
    end;
  until run = 5;
  Result := best;
end;

procedure Run(const name: string; f: TFormula);
var i: Integer; wanted: Boolean;
begin
  wanted := ParamCount = 0;
  for i := 1 to ParamCount do
    if ParamStr(i) = name then wanted := True;
  if wanted then WriteLn(name, ' ', Measure(f, False):0:1, ' ', Measure(f, True):0:1);
end;

begin
  SetExceptionMask([exDenormalized, exUnderflow, exPrecision]);
  FormatSettings.DecimalSeparator := '.';
  DX := 2400.0; DY := 1250.5; A := 1.5; B := 18.0; C := 32.0; N := 7.0; R := 3.175;
  Run('F1', F1);
  Run('F2', F2);
  Run('F3', F3);
  Run('F4', F4);
  Run('F5', F5);
end.
