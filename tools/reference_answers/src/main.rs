// Prints the reference engine's answer for each line of stdin: a pattern and
// a text, both hex-encoded UTF-8, separated by a tab. Out: the pattern, a tab,
// then every match as start-end (the first and last three when there are more
// than six), or the compile error. Run by tools/reference_answers/run.
use std::io::BufRead;

fn unhex(s: &str) -> Vec<u8> {
    (0..s.len() / 2)
        .map(|i| u8::from_str_radix(&s[2 * i..2 * i + 2], 16).unwrap())
        .collect()
}

fn main() {
    for line in std::io::stdin().lock().lines() {
        let line = line.unwrap();
        let mut it = line.splitn(2, '\t');
        let pattern = String::from_utf8(unhex(it.next().unwrap())).unwrap();
        let text = String::from_utf8(unhex(it.next().unwrap_or(""))).unwrap();
        match regex::Regex::new(&pattern) {
            Err(e) => {
                let last = e.to_string().lines().last().unwrap_or("").to_string();
                println!("{}\tERROR {}", pattern, last);
            }
            Ok(re) => {
                let v: Vec<String> =
                    re.find_iter(&text).map(|m| format!("{}-{}", m.start(), m.end())).collect();
                let n = v.len();
                if n > 6 {
                    println!("{}\t[{}] {} ... {}", pattern, n, v[..3].join(", "), v[n - 3..].join(", "));
                } else {
                    println!("{}\t{}", pattern, v.join(", "));
                }
            }
        }
    }
}
