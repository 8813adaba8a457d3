#!/usr/bin/env python3
"""Two builds' Google Benchmark rows side by side, in interleaved rounds.

Each round runs the benchmark program of both builds once (the one that goes
first alternates from round to round), pinned to the given processors, and
takes the median of the repetitions within the run; the table gives, for each
row, the median of the rounds' figures in real and in processor time, and
their ratio (after / before). With --raw, every round's figures follow.

  python3 bench/side_by_side.py --before OLD/build --after build --rounds 9 \\
      --cpus 13 sort_bench 'SortFile' [benchmark options...]
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(build, program, cpus, pattern, extra):
    command = ['taskset', '-c', cpus, f'{build}/bench/{program}', f'--benchmark_filter={pattern}',
               '--benchmark_format=json'] + extra
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f'{" ".join(command)} failed:\n{done.stderr}')
    rows = {}
    for row in json.loads(done.stdout)['benchmarks']:
        if row.get('error_occurred'):
            sys.exit(f'{build}: {row["name"]}: {row.get("error_message")}')
        if row.get('run_type') == 'aggregate':
            continue
        rows.setdefault(row.get('run_name', row['name']), []).append(
            (row['real_time'], row['cpu_time'], row['time_unit']))
    return {name: (statistics.median(r for r, _, _ in runs), statistics.median(c for _, c, _ in runs),
                   runs[0][2])
            for name, runs in rows.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--before', required=True, help='the build directory of the version before')
    parser.add_argument('--after', required=True, help='the build directory of the version after')
    parser.add_argument('--rounds', type=int, default=9)
    parser.add_argument('--cpus', default='13', help="taskset's processor list")
    parser.add_argument('--raw', action='store_true', help="print every round's figures")
    parser.add_argument('program', help='the benchmark program under bench/, e.g. sort_bench')
    parser.add_argument('pattern', help='--benchmark_filter of the rows')
    parser.add_argument('extra', nargs=argparse.REMAINDER, help='more options for the program')
    options = parser.parse_args()

    builds = {'before': options.before, 'after': options.after}
    figures = {}  # (row, build) -> [(real, cpu, unit)] a round
    for round_number in range(options.rounds):
        order = ['before', 'after'] if round_number % 2 == 0 else ['after', 'before']
        for which in order:
            for name, figure in run(builds[which], options.program, options.cpus, options.pattern,
                                    options.extra).items():
                figures.setdefault((name, which), []).append(figure)

    for name in sorted({name for name, _ in figures}):
        before = figures.get((name, 'before'), [])
        after = figures.get((name, 'after'), [])
        if not before or not after:
            print(f'{name}: only in one build')
            continue
        b_real = statistics.median(f[0] for f in before)
        a_real = statistics.median(f[0] for f in after)
        b_cpu = statistics.median(f[1] for f in before)
        a_cpu = statistics.median(f[1] for f in after)
        unit = before[0][2]
        print(f'{name:52s} real {b_real:10.3f} -> {a_real:10.3f} {unit} ({a_real / b_real:.3f})'
              f'  cpu {b_cpu:10.3f} -> {a_cpu:10.3f} ({a_cpu / b_cpu:.3f})  rounds {len(before)}')
        if options.raw:
            for which, rounds in (('before', before), ('after', after)):
                print(f'    {which:6s} ' + ' '.join(f'{r:.3f}/{c:.3f}' for r, c, _ in rounds))


if __name__ == '__main__':
    main()
