import { describe, expect, it } from 'vitest'
import { splitBuyerLine, type BuyerParts } from './buyerLine'

const ZJ = '浙江省杭州市西湖区文三路1号'

// What buyers send in chat, as it arrives, and the fields it must fill.
const cases: [string, string, Partial<BuyerParts>][] = [
  // order of the parts
  [
    'name, phone, address',
    `张三 13800138000 ${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'address first',
    `${ZJ} 张三 13800138000`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'phone first',
    `13800138000 张三 ${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'phone, address, name',
    `13800138000，${ZJ}，张三`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  // separators
  ['commas', `张三,13800138000,${ZJ}`, { nickname: '张三', phone: '13800138000', address: ZJ }],
  [
    'enumeration commas',
    `张三、13800138000、${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'semicolons',
    `张三;13800138000；${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  ['bars', `张三|13800138000|${ZJ}`, { nickname: '张三', phone: '13800138000', address: ZJ }],
  [
    'slashes',
    '唐嫣/13655556666/陕西省西安市雁塔区科技路 10 号',
    { nickname: '唐嫣', phone: '13655556666', address: '陕西省西安市雁塔区科技路10号' },
  ],
  [
    'a slash between digits stays in the address',
    `张三 13800138000 ${ZJ} 3/201`,
    { nickname: '张三', address: `${ZJ}3/201` },
  ],
  [
    'a spreadsheet row',
    `张三\t13800138000\t${ZJ}\t`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'one part a line',
    `张三\n13800138000\n${ZJ}\n`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'full-width blanks',
    `张三\u300013800138000\u3000${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  // labels
  [
    'platform copy with labels',
    '收货人：张三\n手机号码：13800138000\n所在地区：浙江省 杭州市 西湖区\n详细地址：文三路1号',
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'labels on one line, ascii colons',
    '收件人: 李四 电话: 139-1234-5678 地址: 上海市浦东新区张江路 88 弄 5 号 1201 室',
    { nickname: '李四', phone: '13912345678', address: '上海市浦东新区张江路88弄5号1201室' },
  ],
  [
    'labels with commas and +86',
    '姓名：王五，联系电话：+86 137 0000 1111，收货地址：广东省深圳市南山区科技园南区 A 座 2001',
    { nickname: '王五', phone: '13700001111', address: '广东省深圳市南山区科技园南区A座2001' },
  ],
  [
    'nickname label and emoji',
    '昵称：小鱼🐟 手机：8613600001111 地址：北京市朝阳区建国路 93 号',
    { nickname: '小鱼🐟', phone: '13600001111', address: '北京市朝阳区建国路93号' },
  ],
  [
    'a blank before the colon',
    '联系人 ：赵六\n手机号 ： 0086-135-0000-2222\n详细地址 ：江苏省苏州市工业园区星湖街 328 号',
    { nickname: '赵六', phone: '13500002222', address: '江苏省苏州市工业园区星湖街328号' },
  ],
  [
    'labelled name followed by an unlabelled address',
    '收货人：张三 13800138000 浙江省杭州市西湖区 文三路1号',
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  // mobile numbers
  ['+86 without blank', `+8613800138000 张三 ${ZJ}`, { nickname: '张三', phone: '13800138000' }],
  ['0086 with a blank', `0086 13800138000 张三 ${ZJ}`, { nickname: '张三', phone: '13800138000' }],
  [
    'blanks inside the number',
    `138 0013 8000 张三 ${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    'hyphens inside the number',
    `张三 138-0013-8000 ${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  [
    '+86 and hyphens',
    `张三，+86-138-0013-8000，${ZJ}`,
    { nickname: '张三', phone: '13800138000', address: ZJ },
  ],
  // landlines and privacy numbers
  [
    'landline',
    '杭州某某店 0571-88886666 浙江省杭州市上城区解放路 100 号',
    { nickname: '杭州某某店', phone: '0571-88886666', address: '浙江省杭州市上城区解放路100号' },
  ],
  [
    'landline with an extension',
    `0571-88886666-801 张三 ${ZJ}`,
    { nickname: '张三', phone: '0571-88886666-801', address: ZJ },
  ],
  [
    'landline with 转',
    `张三 0571-88886666转801 ${ZJ}`,
    { nickname: '张三', phone: '0571-88886666转801' },
  ],
  ['landline in brackets', `张三 (010)62345678 ${ZJ}`, { nickname: '张三', phone: '010-62345678' }],
  [
    'privacy number with a hyphen',
    `张三 13800138000-1234 ${ZJ}`,
    { nickname: '张三', phone: '13800138000-1234', address: ZJ },
  ],
  [
    'privacy number with 转',
    `张三，13800138000转1234，${ZJ}`,
    { nickname: '张三', phone: '13800138000转1234', address: ZJ },
  ],
  // names
  [
    'emoji name',
    '🌸小花🌸 13800138000 江苏省南京市玄武区中山路 18 号',
    { nickname: '🌸小花🌸', phone: '13800138000', address: '江苏省南京市玄武区中山路18号' },
  ],
  [
    'Latin name',
    'Lily 13800138000 上海市徐汇区漕溪北路 398 号',
    { nickname: 'Lily', phone: '13800138000', address: '上海市徐汇区漕溪北路398号' },
  ],
  [
    'Latin name with a blank',
    `Lily Wang，13800138000，${ZJ}`,
    { nickname: 'Lily Wang', address: ZJ },
  ],
  ['a name with 路 in it', `路飞 13800138000 ${ZJ}`, { nickname: '路飞', address: ZJ }],
  // addresses
  [
    'address over two lines',
    '张三 13800138000\n浙江省杭州市西湖区\n文三路 1 号 3 幢 201 室',
    { nickname: '张三', address: '浙江省杭州市西湖区文三路1号3幢201室' },
  ],
  [
    'blanks between 省, 市 and 区',
    '张三 13800138000 浙江省 杭州市 西湖区 文三路1号',
    { address: ZJ },
  ],
  [
    'a city without 市, name after the address',
    '上海 浦东新区 世纪大道 100 号 张三 13800138000',
    { nickname: '张三', phone: '13800138000', address: '上海浦东新区世纪大道100号' },
  ],
  [
    'a mall ending in 城, 座 on its own',
    '张三 13800138000 西溪银泰城 A 座 1001',
    { nickname: '张三', address: '西溪银泰城A座1001' },
  ],
  [
    'a name ending in 号',
    '买家1号 139 0000 0000 浙江省杭州市西湖区文三路1号',
    { nickname: '买家1号', phone: '13900000000', address: ZJ },
  ],
  [
    'a note in brackets after the house number',
    '张三 13800138000 江西省南昌市东湖区八一大道 333 号（放门卫）',
    { nickname: '张三', address: '江西省南昌市东湖区八一大道333号（放门卫）' },
  ],
  [
    'a note in brackets on its own',
    `张三 13800138000 ${ZJ} (放快递柜)`,
    { nickname: '张三', address: `${ZJ}(放快递柜)` },
  ],
  ['a short name ending like a place', `李园 13800138000 ${ZJ}`, { nickname: '李园', address: ZJ }],
  // what cannot be placed
  ['trailing postcode', `张三，13800138000，${ZJ}，310000`, { address: ZJ, unplaced: ['310000'] }],
  [
    'a labelled postcode',
    `张三 13800138000 ${ZJ} 邮编310000`,
    { address: ZJ, unplaced: ['邮编310000'] },
  ],
  [
    'a second phone',
    `张三 13800138000 13900139000 ${ZJ}`,
    { phone: '13800138000', address: ZJ, unplaced: ['13900139000'] },
  ],
  [
    'a note after the address',
    `张三 13800138000 ${ZJ}，周末送`,
    { nickname: '张三', address: ZJ, unplaced: ['周末送'] },
  ],
  // partial lines
  ['only a phone', ' 13800138000 ', { nickname: '', phone: '13800138000', address: '' }],
  ['only a nickname', '小王', { nickname: '小王', phone: '', address: '' }],
  ['name and phone', '张三 138 0013 8000', { nickname: '张三', phone: '13800138000', address: '' }],
  ['nothing', '  \n ', { nickname: '', phone: '', address: '', unplaced: [] }],
]

describe('splitBuyerLine', () => {
  it.each(cases)('%s', (_what, text, expected) => {
    const parts = splitBuyerLine(text)
    expect(parts).toMatchObject(expected)
    if (!('unplaced' in expected)) expect(parts.unplaced).toEqual([])
  })
})
