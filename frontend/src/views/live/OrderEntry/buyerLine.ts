// Splits what a buyer sends in chat ("张三 13800138000 浙江省杭州市西湖区文三路 1 号", labelled
// lines copied from a platform, a spreadsheet row…) into nickname, phone and address.
// Phones are taken out of the whole text first, because their inner spaces and hyphens would
// otherwise look like separators; then labelled parts go where their label says; the rest is
// told apart by what an address looks like. What fits nowhere is handed back as `unplaced`.

export interface BuyerParts {
  nickname: string
  phone: string
  address: string
  unplaced: string[]
}

interface Found {
  at: number
  end: number
  value: string
}

// Privacy numbers of the platforms: a mobile number with an extension, kept whole.
const PRIVACY = /(?<!\d)(1[3-9]\d{9})\s*(-|转|#)\s*(\d{1,6})(?!\d)/g
// A mobile number, optionally with the country code, spaces or hyphens between its groups.
const MOBILE = /(?<![\d+])(?:(?:\+|00)?86[\s-]?)?(1[3-9]\d)[\s-]?(\d{4})[\s-]?(\d{4})(?!\d)/g
// A landline with its area code, optionally with an extension.
const LANDLINE = /(?<!\d)[(（]?(0\d{2,3})[)）]?[\s-]?(\d{7,8})(?:\s*(-|转|#)\s*(\d{1,6}))?(?!\d)/g

const NICKNAME_LABELS = ['收货人', '收件人', '姓名', '联系人', '昵称']
const PHONE_LABELS = ['手机号码', '手机号', '联系电话', '电话', '手机']
const ADDRESS_LABELS = ['收货地址', '详细地址', '所在地区', '地址']
const LABEL = new RegExp(
  `(${[...NICKNAME_LABELS, ...PHONE_LABELS, ...ADDRESS_LABELS].join('|')})\\s*[:：]`,
  'g',
)

const CJK = '\\u3400-\\u9fff\\uf900-\\ufaff\\u3000-\\u303f\\uff00-\\uffef'
// Words that end an address part (浙江省, 文三路, 1号, 3幢, 201室…).
const ADDRESS_END =
  /(省|市|区|县|旗|镇|乡|街道|路|街|道|巷|弄|胡同|号|栋|幢|座|单元|室|楼|层|村|屯|组|小区|社区|大厦|花园|公寓|广场|苑|园|城|期|院)$/
// Words only an address has (a nickname may well end in 号 or 城, hardly in 路 or 区).
const PLACE_WORD = /(省|市|区|县|镇|乡|街道|路|街|大道|巷|弄|胡同|村|小区|社区|大厦|花园|公寓|广场)/
const REGION_START =
  /^(北京|上海|天津|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆|香港|澳门)/
const POSTCODE = /^(邮编|邮政编码)?[:：]?\d{6}$/
// A note in brackets at the end of a token ("号（放门卫）"), or a token that is only one.
const BRACKET_NOTE = /[(（][^()（）]*[)）]$/
// Blanks and punctuation between parts; a slash too, but not one between digits ("3/201").
const SEPARATOR = /((?:[\s,，、;；|／]|(?<!\d)\/|\/(?!\d))+)/

function findAll(text: string, pattern: RegExp, value: (m: RegExpExecArray) => string): Found[] {
  const out: Found[] = []
  for (const m of text.matchAll(pattern)) {
    out.push({ at: m.index, end: m.index + m[0].length, value: value(m) })
  }
  return out
}

/** The phones in the text, first one first, and the text with each of them cut out. */
function takePhones(text: string): { phones: string[]; rest: string } {
  let rest = text
  const found: Found[] = []
  const patterns: [RegExp, (m: RegExpExecArray) => string][] = [
    [PRIVACY, (m) => m[1] + m[2] + m[3]],
    [MOBILE, (m) => m[1] + m[2] + m[3]],
    [LANDLINE, (m) => `${m[1]}-${m[2]}` + (m[4] ? m[3] + m[4] : '')],
  ]
  for (const [pattern, value] of patterns) {
    const hits = findAll(rest, pattern, value)
    // Cut out each hit as a line break, so the parts around it never run together.
    for (const h of hits) rest = rest.slice(0, h.at) + '\n'.repeat(h.end - h.at) + rest.slice(h.end)
    found.push(...hits)
  }
  found.sort((a, b) => a.at - b.at)
  return { phones: found.map((f) => f.value), rest }
}

/**
 * 2 for a token that plainly starts an address (浙江省, 上海, 解放路100号), 1 for one that only
 * may (买家1号, 西溪银泰城), 0 for one that does not (路飞: a name with 路 in it).
 */
function placeness(token: string): number {
  if (REGION_START.test(token)) return 2
  const ends = ADDRESS_END.test(token)
  if (PLACE_WORD.test(token) && (token.length >= 4 || ends)) return 2
  return ends && token.length >= 2 ? 1 : 0
}

// Whether a token opens the address, given whether some token of the text plainly does.
type AddressStart = (token: string) => boolean

function addressStartIn(list: Token[]): AddressStart {
  const plain = list.some((t) => placeness(t.text) === 2)
  return (token) => placeness(token) >= (plain ? 2 : 1)
}

/**
 * A token that carries an address on: house numbers, units, "A" of "A 座", 号, 室…, each
 * perhaps with a note in brackets for the courier.
 */
function continuesAddress(token: string): boolean {
  if (BRACKET_NOTE.test(token)) {
    const before = token.replace(BRACKET_NOTE, '')
    return before === '' || continuesAddress(before)
  }
  if (placeness(token) > 0) return true
  if (POSTCODE.test(token)) return false
  return /\d/.test(token) || /^[A-Za-z]$/.test(token) || ADDRESS_END.test(token)
}

/** Joins address parts: no blanks next to a Chinese character, one blank elsewhere. */
function joinAddress(parts: string[]): string {
  const text = parts.join(' ').replace(/\s+/g, ' ').trim()
  return text
    .replace(new RegExp(`(?<=[${CJK}])\\s+`, 'g'), '')
    .replace(new RegExp(`\\s+(?=[${CJK}])`, 'g'), '')
}

interface Token {
  text: string
  // True when only blanks (not a line break, comma or the like) stand before it.
  afterBlank: boolean
}

function tokens(text: string): Token[] {
  const out: Token[] = []
  const pieces = text.split(SEPARATOR)
  for (let i = 0; i < pieces.length; i += 2) {
    if (!pieces[i]) continue
    const before = pieces[i - 1] ?? '\n'
    out.push({ text: pieces[i], afterBlank: /^[ \u3000]+$/.test(before) })
  }
  return out
}

/** The address at the start of `list` (its tokens) and what follows it. */
function leadingAddress(list: Token[]): { address: string[]; after: Token[] } {
  let n = 1
  while (n < list.length && continuesAddress(list[n].text)) n++
  return { address: list.slice(0, n).map((t) => t.text), after: list.slice(n) }
}

/** The name at the start of `list`: the words joined by blanks only, up to an address part. */
function leadingName(list: Token[], startsAddress: AddressStart): { name: string; after: Token[] } {
  let n = 1
  while (n < list.length && list[n].afterBlank && !startsAddress(list[n].text)) n++
  return {
    name: list
      .slice(0, n)
      .map((t) => t.text)
      .join(' '),
    after: list.slice(n),
  }
}

/** Splits one pasted buyer line into its parts; see the file comment. */
export function splitBuyerLine(text: string): BuyerParts {
  const { phones, rest } = takePhones(text)
  const nicknames: string[] = []
  const addresses: string[] = []
  let pool: Token[] = []

  // Labelled sections run from their label to the next one; the text before the first label
  // is unlabelled.
  const labels = [...rest.matchAll(LABEL)]
  pool.push(...tokens(rest.slice(0, labels[0]?.index ?? rest.length)))
  labels.forEach((m, i) => {
    const value = tokens(rest.slice(m.index + m[0].length, labels[i + 1]?.index ?? rest.length))
    if (value.length === 0) return
    if (NICKNAME_LABELS.includes(m[1])) {
      const { name, after } = leadingName(value, addressStartIn(value))
      nicknames.push(name)
      pool.push(...after)
    } else if (ADDRESS_LABELS.includes(m[1])) {
      const { address, after } = leadingAddress(value)
      addresses.push(...address)
      pool.push(...after)
    } else {
      pool.push(...value) // a phone label whose number was taken out already
    }
  })

  const unplaced: string[] = []
  const startsAddress = addressStartIn(pool)
  while (pool.length > 0) {
    const head = pool[0].text
    if (addresses.length === 0 && startsAddress(head)) {
      const { address, after } = leadingAddress(pool)
      addresses.push(...address)
      pool = after
    } else if (nicknames.length === 0 && !startsAddress(head)) {
      const { name, after } = leadingName(pool, startsAddress)
      nicknames.push(name)
      pool = after
    } else {
      unplaced.push(head)
      pool = pool.slice(1)
    }
  }

  return {
    nickname: nicknames[0] ?? '',
    phone: phones[0] ?? '',
    address: joinAddress(addresses),
    unplaced: [...nicknames.slice(1), ...phones.slice(1), ...unplaced],
  }
}
