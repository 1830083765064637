// Funktionen für Formeln und Makros der Demo-Werkstatt

// Lage der n-ten Bohrung einer Lochreihe im System 32
function Raster(n): Double;
begin
  Result := Randabstand + (n - 1) * Lochraster;
end;

// Mitte zwischen zwei Maßen
function Mitte(a, b): Double;
begin
  Result := (a + b) / 2;
end;

begin
end.
