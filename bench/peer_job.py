"""What the scripted peers share once they hold a worksheet's two columns:
each set's rows found with numpy in the sorted key column, their values
averaged, and the results written as `ranvelo-batch --to-text FILE --format csv`
writes them."""
import numpy as np


def float_to_str(v):
    """15 significant digits; fixed notation from 1E-4 up to 1E15, else 1.5E20."""
    if v == 0:
        return "0"
    mantissa, exponent = f"{abs(v):.14e}".split("e")
    exp = int(exponent)
    digits = mantissa.replace(".", "").rstrip("0") or "0"
    if -5 < exp < 15:
        if exp >= 0:
            whole, frac = digits[: exp + 1].ljust(exp + 1, "0"), digits[exp + 1:]
            text = whole + ("." + frac if frac else "")
        else:
            text = "0." + "0" * (-exp - 1) + digits
    else:
        text = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(exp)
    return ("-" if v < 0 else "") + text


def read_sets(sets_file):
    sets = []
    with open(sets_file) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                begin, end = line.split(",")
                sets.append((int(begin), int(end)))
    return sets


def write_averages(keys, values, sets_file, out_file):
    keys = np.asarray(keys, dtype=float)
    values = np.asarray(values, dtype=float)
    sets = read_sets(sets_file)
    starts = np.searchsorted(keys, [b for b, _ in sets], side="left")
    stops = np.searchsorted(keys, [e for _, e in sets], side="right")
    with open(out_file, "w", newline="") as out:
        for (begin, end), lo, hi in zip(sets, starts, stops):
            result = float_to_str(float(values[lo:hi].mean())) if hi > lo else ""
            out.write(f"{begin},{end},{result}\r\n")
