"""The rows of the benchmark's table for figures measured per screen size."""


def size_goals(lines, line_pattern, limits, what):
    """(what, figure, goal, met) for each line whose size has a limit. line_pattern matches a
    benchmark program's line: width, height, two timings and their ratio."""
    rows = []
    for line in lines:
        width, height, _, _, ratio = line_pattern.match(line).groups()
        limit = limits.get((int(width), int(height)))
        if limit:
            rows.append((f'{what} at {width}x{height}', ratio, f'<= {limit}', float(ratio) <= limit))
    return rows
